#pragma once
// Between the pure path model (Geometry) and the machine command sequence.
#include "geo/geometry.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::convert {

// Moves, lines, arcs and cubic Beziers; every other command is dropped.
// last_move_to is the end of the last MoveTo (the origin when there is none).
geo::Geometry to_geometry(const container::Ops& ops);
// Replays the geometry through the builders, then takes its last_move_to.
container::Ops from_geometry(const geo::Geometry& geometry);

}  // namespace tolvik::ops::convert
