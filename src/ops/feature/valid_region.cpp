/*
 * Offsets boundaries and islands by a tool radius and answers whether a point lies in a group of
 * rings.
 */
#include "ops/feature/valid_region.hpp"

#include "geo/shape/polygon.hpp"

namespace tolvik::ops::feature::valid_region {

namespace polygon = geo::shape::polygon;

Polygons eroded(const Polygon& boundary, double r) { return polygon::offset_polygon(boundary, polygon::JoinStyle::Miter, -r); }

Polygons shrink_and_avoid(Polygons valid, const Polygons& islands, double r) {
  if (valid.empty()) return valid;
  for (const Polygon& island : islands) {
    const Polygons grown = polygon::offset_polygon(island, polygon::JoinStyle::Miter, r);
    if (grown.empty()) continue;
    valid = polygon::get_polygons_group_difference(valid, grown);
    if (valid.empty()) break;
  }
  return valid;
}

// Keeps a reference to the group, which must outlive this object; the ring signs are computed once
// and matched by index.
Inside::Inside(const Polygons& group) : group_(group) {
  sign_.reserve(group.size());
  for (const Polygon& ring : group) sign_.push_back(polygon::get_polygon_signed_area(ring) > 0.0 ? 1 : -1);
}

bool Inside::operator()(Point p) const {
  int winding = 0;
  for (std::size_t k = 0; k < group_.size(); ++k)
    if (group_[k].size() >= 3 && polygon::is_point_in_polygon(group_[k], p.x, p.y)) winding += sign_[k];
  // A point in a clockwise hole sums 1 - 1 = 0 and is outside.
  return winding > 0;
}

}  // namespace tolvik::ops::feature::valid_region
