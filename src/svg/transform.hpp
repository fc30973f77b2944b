#pragma once
// The transform attribute and the plain number-list scanner.
#include <string_view>
#include <vector>

#include "geo/matrix.hpp"

namespace tolvik::svg {

// Items composed so that each applies before the ones written before it;
// never fails: what cannot be read ends the parse or contributes the identity.
geo::Matrix parse_svg_transform(std::string_view text);

// Every number of the text in order; anything else separates numbers.
std::vector<double> parse_coords(std::string_view text);
// As parse_coords, appending to `out`.
void parse_coords_into(std::string_view text, std::vector<double>& out);

}  // namespace tolvik::svg
