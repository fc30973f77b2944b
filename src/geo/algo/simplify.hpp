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
// Judged on the commands' end points, each subpath on its own: every Move and
// every subpath's last command are kept. An Arc whose start was dropped gets
// its centre offset from the new start, so its centre does not move.
std::vector<Command> simplify_data(const std::vector<Command>& commands, double tolerance);

}  // namespace tolvik::geo::algo
