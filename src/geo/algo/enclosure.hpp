#pragma once
// Whether one path lies inside another.
#include "geo/geometry.hpp"

namespace tolvik::geo::algo {

// True when b lies inside a: b's box within a's, no crossing or touch between
// the two, and b's first point wound positively by a's valid contours
// (counter-clockwise +1, clockwise -1). Empty paths give false.
bool does_enclose(const Geometry& a, const Geometry& b);

}  // namespace tolvik::geo::algo
