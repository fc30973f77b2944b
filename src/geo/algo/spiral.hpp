#pragma once
// Flat Archimedean spirals, used to widen a bore after a helical entry.
#include <vector>

#include "geo/algo/helix.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo {

// All points at height z; the radius runs linearly from start_radius to
// end_radius over `revolutions` turns from `start_angle`. Empty when the
// radius does not change (a circle is not a spiral). Throws lib::ValueError
// when revolutions or angular_step is not positive and finite, or when the
// point count would exceed kMaxMotionSegments + 1.
std::vector<Point3> generate_spiral_3d(Point center, double z, double start_radius, double end_radius,
                                       double revolutions, HelixDirection direction, double angular_step,
                                       double start_angle);

}  // namespace tolvik::geo::algo
