#pragma once
// Paint resolution and colour buckets: each colour of a drawing as a layer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geo/geometry.hpp"
#include "svg/color_parse.hpp"
#include "svg/traverse.hpp"

namespace tolvik::svg {

enum class ColorAttr : std::uint8_t { FILL = 0, STROKE = 1, FILL_ELSE_STROKE = 2, ANY = 3 };

inline constexpr std::string_view kNoColor = "_no_color";

struct Paint {
  enum class Kind : std::uint8_t { None, Color, Inherit };
  Kind kind = Kind::None;
  Rgba color;
};

// A style declaration wins over the attribute of the same name.
std::optional<std::string_view> presentation_attr(const XmlElement& e, std::string_view name);
Paint parse_paint(std::string_view text);
// Inherited along the parents, and from a `use` to its target while `frames`
// (the expansions being walked) hold it.
Paint resolve_paint(const SvgDocument& doc, std::uint32_t element, std::string_view property,
                    const UseFrames& frames = {});
// "#rrggbb" for a colour, "_no_color" otherwise.
std::string color_key(const Paint& p);
// One or two keys, in the order the selector gives them.
std::vector<std::string> bucket_keys_for(const SvgDocument& doc, std::uint32_t element, ColorAttr attr,
                                         const UseFrames& frames = {});

std::vector<std::pair<std::string, std::vector<geo::Geometry>>> svg_string_to_geometries_by_color(
    std::string_view text, ColorAttr attr, double scale_x, double scale_y,
    const std::function<bool()>& cancelled = {}, double tolerance = kDefaultTolerance);
std::vector<std::pair<std::string, geo::Geometry>> svg_string_to_geometry_by_color(
    std::string_view text, ColorAttr attr, double scale_x, double scale_y,
    const std::function<bool()>& cancelled = {}, double tolerance = kDefaultTolerance);

// A visible shape of the subtree has the key (visibility inherited from `parent_visible`).
bool subtree_matches_color(std::uint32_t element, ColorAttr attr, std::string_view key, WalkState& st, int depth = 0,
                           bool parent_visible = true);
// The markup of every visible shape without the key, of every `use` whose
// target has none, and of a subtree nested too deep to read (named in the
// import warnings), is removed; every other byte stays.
std::string filter_svg_by_color(std::string_view text, ColorAttr attr, std::string_view key);

}  // namespace tolvik::svg
