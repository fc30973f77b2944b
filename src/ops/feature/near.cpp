/*
 * Builds the region where a tool centre may stand by narrowing one polygon set, `valid`, in
 * stages: eroded cleared areas, then the eroded boundary, then the islands. The wished point is
 * tested only against the final set, and an empty set ends the search with no result.
 */
#include "ops/feature/near.hpp"

#include <cmath>
#include <utility>

#include "geo/shape/polygon.hpp"
#include "ops/feature/valid_region.hpp"

namespace tolvik::ops::feature::near {

namespace polygon = geo::shape::polygon;

std::optional<Point> find_plunge_point(const Polygons& cleared_polygons, const Polygon& boundary,
                                       const Polygons& islands, Point near, double tool_radius, double search_radius) {
  const double r = tool_radius;
  if (cleared_polygons.empty() || !std::isfinite(r) || !std::isfinite(search_radius)) return std::nullopt;

  // Each cleared polygon is eroded on its own, so a seam between two touching polygons stays
  // excluded: with radius 3, two 10-wide squares side by side each keep a 4-wide core.
  Polygons valid;
  for (const Polygon& cleared : cleared_polygons)
    for (Polygon& ring : valid_region::eroded(cleared, r))
      if (ring.size() > 2) valid.push_back(std::move(ring));
  if (valid.empty()) return std::nullopt;

  // A boundary that vanishes when shrunk (fewer than 3 points, say) does not restrict.
  const Polygons inner = valid_region::eroded(boundary, r);
  if (!inner.empty()) valid = polygon::get_polygons_group_intersection(valid, inner);
  valid = valid_region::shrink_and_avoid(std::move(valid), islands, r);
  if (valid.empty()) return std::nullopt;

  // Negative means strictly inside. A point exactly on the edge falls through to the closest-point
  // search, which finds it at distance 0.
  if (polygon::get_signed_boundary_distance(valid, near.x, near.y) < 0.0) return near;
  const auto closest = polygon::get_polygons_closest_point(valid, near.x, near.y);
  if (closest && std::sqrt(closest->second.distance_squared) <= search_radius) return closest->second.point;
  return std::nullopt;
}

}  // namespace tolvik::ops::feature::near
