#pragma once
// Ramer-Douglas-Peucker simplification with an explicit range stack, so a deep
// input cannot exhaust the call stack. Distances are measured in XY only.
#include <vector>

#include "geo/command.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo {

// Fewer than three points come back unchanged. A point is kept when its
// distance from the chord line is strictly above |tolerance|.
std::vector<Point> simplify_polyline(const std::vector<Point>& points, double tolerance);
// Judged on x and y; kept points keep their z.
std::vector<Point3> simplify_polyline_3d(const std::vector<Point3>& points, double tolerance);
// Judged on the commands' end points; every Move is kept. Kept commands are
// copied unchanged (an Arc keeps its stored centre offset).
std::vector<Command> simplify_data(const std::vector<Command>& commands, double tolerance);

}  // namespace tolvik::geo::algo
