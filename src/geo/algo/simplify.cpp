#include "geo/algo/simplify.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace tolvik::geo::algo {

namespace {

Point xy_of(Point p) { return p; }
Point xy_of(Point3 p) { return p.xy(); }
Point xy_of(const Command& c) { return c.end.xy(); }

// `next` is the item after, or null for the last of the whole list.
bool always_kept(Point, const Point*) { return false; }
bool always_kept(Point3, const Point3*) { return false; }
// A Move starts a subpath; the command an arc starts from carries the arc's
// start, and the arc's centre offset is relative to it, so neither may go.
bool always_kept(const Command& c, const Command* next) { return c.is_move() || (next && next->is_arc()); }

template <class T>
inline constexpr bool kLineDistance = std::is_same_v<T, Point>;

// Keep flags of items[0, n): the first and the last are always kept. `total`
// is the length of the list that items belongs to, so that the item after
// items[n - 1] can be seen.
template <class T>
std::vector<char> rdp_flags(const T* items, std::size_t n, std::size_t total, double tolerance) {
  std::vector<char> keep(n, 1);
  if (n < 3) return keep;
  std::fill(keep.begin() + 1, keep.end() - 1, 0);
  const double tol_sq = tolerance * tolerance;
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
      if (always_kept(items[k], k + 1 < total ? &items[k + 1] : nullptr)) {
        keep[k] = 1;
        continue;
      }
      const Point p = xy_of(items[k]) - a;
      double d_sq;
      if (len_sq < 1e-12) {
        d_sq = p.x * p.x + p.y * p.y;
      } else {
        // Beyond an end of the chord a path's point is measured from that end:
        // a path that runs on past the end and comes back is not cut short.
        // Polygon rings (the 2D form) keep the distance from the chord's line,
        // which the cleared-area frontier was built and recorded with.
        const double along = p.x * d.x + p.y * d.y;
        if (!kLineDistance<T> && along < 0.0) {
          d_sq = p.x * p.x + p.y * p.y;
        } else if (!kLineDistance<T> && along > len_sq) {
          const Point q = p - d;
          d_sq = q.x * q.x + q.y * q.y;
        } else {
          const double c = p.x * d.y - p.y * d.x;
          d_sq = c * c / len_sq;
        }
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
  return keep;
}

template <class T>
std::vector<T> rdp(const std::vector<T>& items, double tolerance) {
  const std::vector<char> keep = rdp_flags(items.data(), items.size(), items.size(), tolerance);
  std::vector<T> out;
  for (std::size_t k = 0; k < items.size(); ++k)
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
  if (commands.size() < 3) return commands;
  std::vector<Command> out;
  out.reserve(commands.size());
  // Each subpath on its own, so every subpath keeps its end and no chord
  // reaches across a Move into another subpath.
  for (std::size_t begin = 0; begin < commands.size();) {
    std::size_t end = begin + 1;
    while (end < commands.size() && !commands[end].is_move()) ++end;
    const std::vector<char> keep =
        rdp_flags(commands.data() + begin, end - begin, commands.size() - begin, tolerance);
    for (std::size_t k = begin; k < end; ++k)
      if (keep[k - begin]) out.push_back(commands[k]);
    begin = end;
  }
  return out;
}

}  // namespace tolvik::geo::algo
