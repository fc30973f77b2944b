#pragma once
// Helical tool-entry polylines around a vertical axis, cylindrical or conical.
#include <cstdint>
#include <optional>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo {

// Turning sense in the XY plane: CCW makes the angle grow, CW shrink.
enum class HelixDirection : std::uint8_t { CW = 0, CCW = 1 };

// Descends from z_start to z_end at `pitch` per turn (at least
// `min_revolutions` turns), the radius running linearly from start_radius to
// end_radius; starts on the +X side of the axis. Empty when z_end is not below
// z_start. Throws lib::ValueError when pitch or angular_step is not positive
// and finite, or when the point count would exceed kMaxMotionSegments + 1.
std::vector<Point3> generate_helix_3d(Point center, double start_radius, double end_radius, double z_start,
                                      double z_end, double pitch, HelixDirection direction, double angular_step,
                                      std::optional<std::uint32_t> min_revolutions);

}  // namespace tolvik::geo::algo
