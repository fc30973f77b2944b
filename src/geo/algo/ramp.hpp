#pragma once
// Ramp tool-entry polylines: a straight XY line descending in height,
// lengthened at both ends when the direct descent would be too steep.
#include <cstdint>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo {

enum class RampStyle : std::uint8_t { LINEAR = 0, ZIG_ZAG = 1 };

// Samples every 0.1 along the (possibly lengthened) line, at most 1,000,000
// segments; the lengthened line is at most 100 times |end - start|. ZIG_ZAG
// weaves four sine waves of amplitude max(lateral_amplitude, 0) to the left
// of the direction first. Empty when start == end or z_end is not below z_start.
std::vector<Point3> generate_ramp_3d(Point start, Point end, double z_start, double z_end,
                                     double max_ramp_angle_deg, double lateral_amplitude, RampStyle style);

}  // namespace tolvik::geo::algo
