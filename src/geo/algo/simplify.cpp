#include "geo/algo/simplify.hpp"

#include <cstddef>
#include <utility>

namespace tolvik::geo::algo {

namespace {

Point xy_of(Point p) { return p; }
Point xy_of(Point3 p) { return p.xy(); }
Point xy_of(const Command& c) { return c.end.xy(); }

bool always_kept(Point) { return false; }
bool always_kept(Point3) { return false; }
bool always_kept(const Command& c) { return c.is_move(); }

template <class T>
std::vector<T> rdp(const std::vector<T>& items, double tolerance) {
  const std::size_t n = items.size();
  if (n < 3) return items;
  const double tol_sq = tolerance * tolerance;
  std::vector<char> keep(n, 0);
  keep[0] = keep[n - 1] = 1;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  stack.emplace_back(0, n - 1);
  while (!stack.empty()) {
    const auto [s, e] = stack.back();
    stack.pop_back();
    if (e - s <= 1) continue;
    const Point a = xy_of(items[s]);
    const Point d = xy_of(items[e]) - a;
    const double len_sq = d.x * d.x + d.y * d.y;
    double best = 0.0;
    std::size_t best_k = s;
    for (std::size_t k = s + 1; k < e; ++k) {
      if (always_kept(items[k])) {
        keep[k] = 1;
        continue;
      }
      const Point p = xy_of(items[k]) - a;
      double d_sq;
      if (len_sq < 1e-12) {
        d_sq = p.x * p.x + p.y * p.y;
      } else {
        const double c = p.x * d.y - p.y * d.x;
        d_sq = c * c / len_sq;
      }
      if (d_sq > best) {
        best = d_sq;
        best_k = k;
      }
    }
    if (best > tol_sq) {
      keep[best_k] = 1;
      stack.emplace_back(s, best_k);
      stack.emplace_back(best_k, e);
    }
  }
  std::vector<T> out;
  for (std::size_t k = 0; k < n; ++k)
    if (keep[k]) out.push_back(items[k]);
  return out;
}

}  // namespace

std::vector<Point> simplify_polyline(const std::vector<Point>& points, double tolerance) {
  return rdp(points, tolerance);
}

std::vector<Point3> simplify_polyline_3d(const std::vector<Point3>& points, double tolerance) {
  return rdp(points, tolerance);
}

std::vector<Command> simplify_data(const std::vector<Command>& commands, double tolerance) {
  return rdp(commands, tolerance);
}

}  // namespace tolvik::geo::algo
