#include "ops/assembly/adaptive/reachable_remaining.hpp"

#include <utility>

namespace tolvik::ops::assembly::adaptive::loop {

Polygons grow_region(const Polygons& rings, double delta) {
  Polygons shells, holes;
  for (const Polygon& ring : rings) {
    if (ring.size() < 3) continue;
    const bool shell = polygon::get_polygon_signed_area(ring) > 0.0;
    for (Polygon& g : polygon::offset_polygon(ring, polygon::JoinStyle::Round, shell ? delta : -delta))
      (shell ? shells : holes).push_back(std::move(g));
  }
  if (shells.empty()) return {};
  return polygon::get_polygons_group_difference(shells, holes);
}

}  // namespace tolvik::ops::assembly::adaptive::loop
