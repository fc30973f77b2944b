#pragma once
// Geometry in the unit square (y up) as SVG path data in a width x height
// pixel frame (y down).
#include <cstdint>
#include <string>

#include "geo/geometry.hpp"

namespace tolvik::svg {

std::string geometry_to_svg_path(const geo::Geometry& g, std::int32_t width, std::int32_t height);

}  // namespace tolvik::svg
