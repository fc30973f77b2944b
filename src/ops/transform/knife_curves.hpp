#pragma once
// Geometry the two knife transforms share. A controller moves a rotary axis
// linearly along one move, and a drag knife's pivot shift is right only where
// the tangent is the one it was taken from: both knives cut a Bézier in pieces
// over which the heading hardly turns.
#include <vector>

#include "geo/command.hpp"

namespace tolvik::ops::transform {

// The cubic from `start` in consecutive Bézier pieces (same shape), each
// turning its XY heading by at most `max_turn` radians; a curve that turns
// less comes back whole. A piece holding a cusp may turn more.
std::vector<geo::Command> split_bezier_by_turn(geo::Point3 start, const geo::Command& bezier, double max_turn);

// A cut that does not move in XY (a plunge, a repeated point): it has no
// heading of its own.
bool is_xy_degenerate(const geo::Command& c, geo::Point3 start);

}  // namespace tolvik::ops::transform
