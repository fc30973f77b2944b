#pragma once
// Greedy sequencing of open paths so that the jumps between them stay short.
#include <cstddef>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::ordering {

// Starts at the path with the most points (the last of equals), then always
// takes the unvisited path whose first point is nearest to the current end.
// Paths of fewer than two points are never chosen as successors.
std::vector<std::size_t> order_nearest_neighbor(const std::vector<std::vector<Point>>& paths);

}  // namespace tolvik::geo::algo::ordering
