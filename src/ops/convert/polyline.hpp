#pragma once
// An Ops from a 3D polyline, optionally preceded by a machine state.
#include <vector>

#include "geo/types.hpp"
#include "ops/container/ops.hpp"
#include "ops/state.hpp"

namespace tolvik::ops::convert {

// With move_first the first point is a MoveTo, else every point is a LineTo
// (to continue a cut in progress). The state's commands come first.
container::Ops from_polyline(const std::vector<geo::Point3>& points, bool move_first, const State* state);

}  // namespace tolvik::ops::convert
