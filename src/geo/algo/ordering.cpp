/*
 * Chains paths by a greedy walk: it begins with the path holding the most points, then scans the
 * unvisited paths for the start nearest to where the last one ended, so the work grows with the
 * square of the path count.
 */
#include "geo/algo/ordering.hpp"

#include <limits>

#include "lib/prof.hpp"

namespace tolvik::geo::algo::ordering {

std::vector<std::size_t> order_nearest_neighbor(const std::vector<std::vector<Point>>& paths) {
  TOLVIK_PROF("tolvik::geo::algo::ordering::order_nearest_neighbor");
  const std::size_t n = paths.size();
  std::vector<std::size_t> order;
  if (n == 0) return order;
  order.reserve(n);
  if (n == 1) {
    order.push_back(0);
    return order;
  }
  std::size_t start = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (paths[i].size() >= paths[start].size()) start = i;
  }
  std::vector<char> visited(n, 0);
  order.push_back(start);
  visited[start] = 1;
  while (order.size() < n) {
    const auto& current = paths[order.back()];
    // Only reachable when no path has a point: nothing to measure from.
    if (current.empty()) break;
    const Point e = current.back();
    double best = std::numeric_limits<double>::max();
    bool found = false;
    std::size_t chosen = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (visited[j] || paths[j].size() < 2) continue;
      const double dx = paths[j].front().x - e.x;
      const double dy = paths[j].front().y - e.y;
      const double d = dx * dx + dy * dy;
      // Squared distances rank the same as true ones, and the strict comparison gives a tie to the
      // lower index.
      if (d < best) {
        best = d;
        chosen = j;
        found = true;
      }
    }
    // No candidate is left, so the result can hold fewer than n indices: path sizes 3, 1, 2 give
    // 0, 2.
    if (!found) break;
    order.push_back(chosen);
    visited[chosen] = 1;
  }
  return order;
}

}  // namespace tolvik::geo::algo::ordering
