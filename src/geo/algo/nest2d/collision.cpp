/*
 * Decides whether a candidate part hits parts already placed, or lies inside an outer ring, by
 * running cheap rejections before the polygon operations. Bounding boxes are compared first, then
 * hulls where both sides supply them, then ring pairs, and a pair of rings that a fixed line
 * separates skips its intersection. The two hierarchical searches differ in how they pick placed
 * parts, from a grid query or by walking the whole list, and share one test per part. No state is
 * kept between calls.
 */
#include "geo/algo/nest2d/collision.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "geo/shape/polygon.hpp"

namespace tolvik::geo::algo::nest2d {

namespace poly = geo::shape::polygon;

bool boxes_apart(const Rect& a, const Rect& b) noexcept {
  return a.x_max < b.x_min || b.x_max < a.x_min || a.y_max < b.y_min || b.y_max < a.y_min;
}

bool rings_clearly_apart(const Polygon& a, const Polygon& b) noexcept {
  // The axis directions are left out because the box tests cover them. Triangle (0,0), (4,0),
  // (0,4) and a square from (3,3) to (4,4) have overlapping boxes, but along {1, 1} the triangle
  // ends at 4 and the square starts at 6, so they are apart.
  constexpr double kDirs[][2] = {{1, 1}, {1, -1}, {1, 2}, {2, 1}, {1, -2}, {2, -1}};
  // Rounding to the fixed-point grid moves a point by at most 0.5e-7 per
  // axis; this gap is far beyond that, and beyond the error of the products.
  constexpr double kGap = 1e-6;
  constexpr double kTrusted = 1e11;
  for (const auto& d : kDirs) {
    double a_lo = INFINITY, a_hi = -INFINITY, b_lo = INFINITY, b_hi = -INFINITY;
    for (const Point p : a) {
      // Written as a negated comparison so that NaN fails it too; the answer is then "unsure" and
      // the caller goes on to the real intersection.
      if (!(std::fabs(p.x) < kTrusted && std::fabs(p.y) < kTrusted)) return false;
      const double v = p.x * d[0] + p.y * d[1];
      a_lo = std::min(a_lo, v);
      a_hi = std::max(a_hi, v);
    }
    for (const Point p : b) {
      if (!(std::fabs(p.x) < kTrusted && std::fabs(p.y) < kTrusted)) return false;
      const double v = p.x * d[0] + p.y * d[1];
      b_lo = std::min(b_lo, v);
      b_hi = std::max(b_hi, v);
    }
    // A shift of kGap on both axes moves a projection by up to kGap times this sum, so direction
    // {1, 2} needs a gap of 3e-6.
    const double gap = kGap * (std::fabs(d[0]) + std::fabs(d[1]));
    if (a_hi + gap < b_lo || b_hi + gap < a_lo) return true;
  }
  return false;
}

bool is_contained(const Polygons& inner, const Polygon& outer) {
  if (inner.empty() || outer.size() < 3) return false;
  const Rect i = poly::get_polygon_group_bounds(inner);
  const Rect o = poly::get_polygon_bounds(outer);
  // The box test allows 1e-6 of overhang, and rings too short for the difference below still count
  // in these bounds.
  if (o.x_max + 1e-6 < i.x_max || i.x_min < o.x_min - 1e-6 || o.y_max + 1e-6 < i.y_max || i.y_min < o.y_min - 1e-6)
    return false;
  // A ring is inside when nothing of it remains after outer is subtracted.
  for (const auto& ring : inner)
    if (ring.size() >= 3 && !poly::get_polygons_difference(ring, outer).empty()) return false;
  return true;
}

bool does_any_overlap(const Polygon& candidate, const Polygons& placed, double min_area) {
  if (candidate.size() < 3) return false;
  const Rect c = poly::get_polygon_bounds(candidate);
  for (const auto& p : placed) {
    if (p.size() < 3 || boxes_apart(c, poly::get_polygon_bounds(p)) || rings_clearly_apart(candidate, p)) continue;
    if (poly::do_polygons_intersect(candidate, p, min_area)) return true;
  }
  return false;
}

bool overlaps_placed_part(const Polygons& candidate_polys, const Polygons& candidate_hulls, const Rect& candidate_box,
                          const Polygons& placed_polys, const Rect& placed_box,
                          const std::vector<Polygons>& placed_hulls_groups, std::size_t k, double min_area) {
  if (boxes_apart(candidate_box, placed_box)) return false;
  // Hulls can only clear a part, never convict it: a hit leads on to the polygons, while a miss
  // ends the test. Each hull list must therefore cover its part's polygons, or a real overlap is
  // lost.
  if (!candidate_hulls.empty() && !placed_hulls_groups.empty()) {
    if (k >= placed_hulls_groups.size())
      throw std::out_of_range("placed part " + std::to_string(k) + " has no hull list (" +
                              std::to_string(placed_hulls_groups.size()) + " given)");
    bool hit = false;
    for (const auto& ch : candidate_hulls) {
      // The area limit is 0.0 here, not min_area, which applies to the real polygons only.
      for (const auto& ph : placed_hulls_groups[k])
        if (!rings_clearly_apart(ch, ph) && poly::do_polygons_intersect(ch, ph, 0.0)) {
          hit = true;
          break;
        }
      if (hit) break;
    }
    if (!hit) return false;
  }
  for (const auto& cp : candidate_polys)
    for (const auto& pp : placed_polys)
      if (!rings_clearly_apart(cp, pp) && poly::do_polygons_intersect(cp, pp, min_area)) return true;
  return false;
}

bool does_any_overlap_hierarchical_grid(const Polygons& candidate_polys, const Polygons& candidate_hulls,
                                        const std::vector<Polygons>& placed_polys_groups,
                                        const std::vector<Polygons>& placed_hulls_groups,
                                        const SpatialGrid& spatial_grid, const Rect& candidate_bbox, double min_area) {
  if (candidate_polys.empty()) return false;
  const Rect box =
      std::isfinite(candidate_bbox.x_min) ? candidate_bbox : poly::get_polygon_group_bounds(candidate_polys);
  // Grid entries must be indices into placed_polys_groups; a part the query does not return is
  // never tested.
  for (const std::size_t k : spatial_grid.query(box)) {
    if (k >= placed_polys_groups.size() || placed_polys_groups[k].empty()) continue;
    const Polygons& placed = placed_polys_groups[k];
    if (overlaps_placed_part(candidate_polys, candidate_hulls, box, placed, poly::get_polygon_group_bounds(placed),
                             placed_hulls_groups, k, min_area))
      return true;
  }
  return false;
}

bool does_any_overlap_hierarchical(const Polygons& candidate_polys, const Polygons& candidate_hulls,
                                   const std::vector<Polygons>& placed_polys_groups,
                                   const std::vector<Polygons>& placed_hulls_groups, double min_area) {
  if (candidate_polys.empty()) return false;
  const Rect box = poly::get_polygon_group_bounds(candidate_polys);
  for (std::size_t k = 0; k < placed_polys_groups.size(); ++k) {
    const Polygons& placed = placed_polys_groups[k];
    bool any_point = false;
    for (const auto& ring : placed) any_point = any_point || !ring.empty();
    if (!any_point) continue;  // no box at all: apart from every candidate
    if (overlaps_placed_part(candidate_polys, candidate_hulls, box, placed, poly::get_polygon_group_bounds(placed),
                             placed_hulls_groups, k, min_area))
      return true;
  }
  return false;
}

}  // namespace tolvik::geo::algo::nest2d
