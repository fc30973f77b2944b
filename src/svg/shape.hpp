#pragma once
// Basic shapes written out as path data, and the visibility test of the walks.
#include <optional>
#include <string>
#include <string_view>

#include "svg/number.hpp"
#include "svg/xml.hpp"

namespace tolvik::svg {

// Lengths are read with units and percentages against `lc`. A value that is
// no length (a position counts as 0), or a negative size, makes the shape
// draw nothing; the reason is
// kept in `bad`, when given.
std::optional<std::string> rect_to_d(const XmlElement& e, const LengthContext& lc = {}, std::string* bad = nullptr);
std::optional<std::string> circle_to_d(const XmlElement& e, const LengthContext& lc = {}, std::string* bad = nullptr);
std::optional<std::string> ellipse_to_d(const XmlElement& e, const LengthContext& lc = {}, std::string* bad = nullptr);
std::optional<std::string> line_to_d(const XmlElement& e, const LengthContext& lc = {}, std::string* bad = nullptr);
std::optional<std::string> poly_to_d(const XmlElement& e);

// The path data of a drawable element by its local name (`path`'s `d` or a
// shape's conversion); none for other names or shapes that draw nothing.
bool is_shape_name(std::string_view local);
std::optional<std::string> shape_path_data(const XmlElement& e, const LengthContext& lc = {},
                                           std::string* bad = nullptr);

// display="none", visibility="hidden" or "collapse", compared byte for byte.
bool is_hidden(const XmlElement& e);

}  // namespace tolvik::svg
