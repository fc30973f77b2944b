// Resampling, minimum curvature and entry edges of one ring.
#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::shape::polygon {

namespace {
// Steps along one edge; a NaN length (a NaN coordinate) gives none.
double step_count(double len, double spacing) noexcept {
  // Rounding up makes the spacing an upper limit: an edge of 10 with spacing 3 gets 4 steps of
  // 2.5.
  const double q = len / spacing;
  return std::isnan(q) ? 0.0 : std::ceil(q);
}
}  // namespace

// The lowest index wins a tie. An empty ring also gives 0, so callers must check for that before
// indexing.
std::size_t find_nearest_vertex(const Polygon& polygon, Point point) noexcept {
  std::size_t best = 0;
  double best_d2 = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point r = polygon[i] - point;
    const double d2 = dot(r, r);
    if (d2 < best_d2) {
      best_d2 = d2;
      best = i;
    }
  }
  return best;
}

Polygon resample_polygon(const Polygon& polygon, double spacing) {
  if (polygon.empty()) return {};
  lib::require_positive(spacing, "spacing");
  const std::size_t n = polygon.size();
  // Count first so that a tiny spacing is refused before anything is allocated.
  double total = 0.0;
  // Must count by the same rules as the loop that emits the points, or the limit and the reserved
  // size would not match the output.
  for (std::size_t i = 0; i < n; ++i) {
    const double len = distance(polygon[i], polygon[(i + 1) % n]);
    total += len < 1e-12 ? 1.0 : step_count(len, spacing);
  }
  // The total is still a double here, so a huge count is compared with the limit before it is cast
  // to an integer.
  lib::require_count_at_most(total, kMaxResamplePoints, "resample_polygon point count");
  Polygon out;
  out.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = polygon[i];
    const Point b = polygon[(i + 1) % n];
    const double len = distance(a, b);
    // A repeated vertex is kept once, as the start of its tiny edge.
    if (len < 1e-12) {
      out.push_back(a);
      continue;
    }
    const auto c = static_cast<std::size_t>(step_count(len, spacing));
    const Point d = b - a;
    // Stops short of b, which the next edge emits as its own start. A square of side 10 with
    // spacing 3 gives 16 points.
    for (std::size_t k = 0; k < c; ++k) {
      const double f = static_cast<double>(k) / static_cast<double>(c);
      out.push_back(a + d * f);
    }
  }
  return out;
}

// Shrinks with sharp corners, then grows back with round ones. A square of side 10 with r_min = 2
// shrinks to side 6 and returns to 10 with corners of radius 2. Parts too narrow to survive the
// shrink are lost, so the result may be several rings or none.
Polygons apply_minimum_curvature(const Polygon& polygon, double r_min) {
  if (r_min <= 0.0 || polygon.size() < 3) return {polygon};
  Polygons out;
  for (const auto& core : offset_polygon(polygon, JoinStyle::Miter, -r_min))
    for (auto& ring : offset_polygon(core, JoinStyle::Round, r_min)) out.push_back(std::move(ring));
  return out;
}

// Returns the indices of edges whose midpoint is farther than dist_tol from every boundary; the
// edge ends are not looked at. If no boundary has two points, all edges are returned.
std::vector<std::size_t> find_entry_edges(const Polygon& polygon, const Polygons& boundaries, double dist_tol) {
  const std::size_t n = polygon.size();
  std::vector<std::size_t> out;
  if (n < 3) return out;
  for (std::size_t i = 0; i < n; ++i) {
    const Point mid = (polygon[i] + polygon[(i + 1) % n]) * 0.5;
    bool near = false;
    for (const auto& boundary : boundaries) {
      const std::size_t m = boundary.size();
      if (m < 2) continue;
      double best = std::numeric_limits<double>::infinity();
      for (std::size_t k = 0; k < m; ++k) {
        const Point e0 = boundary[k];
        const Point d = boundary[(k + 1) % m] - e0;
        const double l2 = dot(d, d);
        // Clamping holds the nearest point on the boundary edge, and a near-zero edge counts as
        // its start point.
        const double t = l2 < 1e-12 ? 0.0 : std::clamp(dot(mid - e0, d) / l2, 0.0, 1.0);
        const Point r = mid - (e0 + d * t);
        best = std::min(best, dot(r, r));
      }
      // The limit is inclusive, and one boundary within it settles the edge, so the remaining ones
      // are skipped.
      if (std::sqrt(best) <= dist_tol) {
        near = true;
        break;
      }
    }
    if (!near) out.push_back(i);
  }
  return out;
}

}  // namespace tolvik::geo::shape::polygon
