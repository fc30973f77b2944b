#pragma once
// Trochoidal milling paths: small clockwise loops whose centre advances along
// a carrier polyline by diameter * step_over_ratio per loop.
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo {

// Flat: every point at height z. Empty for a carrier of fewer than 2 points
// or of zero length, or a step below 1e-12. Throws lib::ValueError when
// diameter or step_over_ratio is not positive and finite, or when the point
// count would exceed kMaxMotionSegments + 1.
std::vector<Point3> get_trochoid_along_3d(const Polyline& carrier, double diameter, double engagement_angle_deg,
                                          double step_over_ratio, double min_loop_radius, double z);
// As above, the height falling linearly with carrier length from z_start to z_end.
std::vector<Point3> get_trochoid_along_3d_ramped(const Polyline& carrier, double diameter, double z_start,
                                                 double z_end, double engagement_angle_deg, double step_over_ratio,
                                                 double min_loop_radius);

}  // namespace tolvik::geo::algo
