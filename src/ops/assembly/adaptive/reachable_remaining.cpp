/*
 * Works out how much of a pocket a round tool can reach and how much of that is still uncut. The
 * reach comes from insetting the pocket by the tool radius and growing the result back, then
 * subtracting the cleared fragments. The same grow step, run inward and then outward, drops thin
 * slivers from what is left.
 */
#include "ops/assembly/adaptive/reachable_remaining.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tolvik::ops::assembly::adaptive::loop {

Polygons grow_region(const Polygons& rings, double delta) {
  Polygons shells, holes;
  for (const Polygon& ring : rings) {
    if (ring.size() < 3) continue;
    const bool shell = polygon::get_polygon_signed_area(ring) > 0.0;
    // A positive delta shrinks holes: with delta 1, a 10 mm square hole becomes 8 mm.
    for (Polygon& g : polygon::offset_polygon(ring, polygon::JoinStyle::Round, shell ? delta : -delta))
      (shell ? shells : holes).push_back(std::move(g));
  }
  if (shells.empty()) return {};
  return polygon::get_polygons_group_difference(shells, holes);
}

namespace {

double rings_area(const Polygons& rings) {
  double a = 0.0;
  for (const Polygon& ring : rings)
    if (ring.size() >= 3) a += polygon::get_polygon_signed_area(ring);
  return std::max(a, 0.0);
}

}  // namespace

Reach reach_of(const part::stock_region::StockRegion& region, const part::cleared_area::ClearedArea& cleared,
               double r) {
  Reach out;
  if (region.boundary.size() < 3 || !(r > 0.0)) return out;
  // A face read from a drawing may run either way round.
  Polygons pocket{region.boundary};
  // A reference into `pocket`, so reversing it also turns the ring used below; it must not be used
  // once `pocket` is reassigned.
  Polygon& outline = pocket.front();
  if (polygon::get_polygon_signed_area(outline) < 0.0) std::reverse(outline.begin(), outline.end());
  const Polygons centre = geo::algo::offset::compute_inset_region(outline, region.islands, r).first;
  // Area stays 0 here, so both shares read 1.0, as if fully cleared.
  if (centre.empty()) return out;
  if (!region.islands.empty()) pocket = polygon::get_polygons_group_difference(pocket, region.islands);
  out.rings = polygon::get_polygons_group_intersection(grow_region(centre, r), pocket);
  out.area = rings_area(out.rings);
  const Polygons left =
      cleared.fragments.empty() ? out.rings : polygon::get_polygons_group_difference(out.rings, cleared.fragments);
  out.left = std::min(rings_area(left), out.area);
  // Strips under 0.2 mm vanish when shrunk 0.1 mm per side; a 1 mm strip shrinks to 0.8 and grows
  // back.
  const Polygons wide = grow_region(grow_region(left, -0.5 * kSliverWidth), 0.5 * kSliverWidth);
  out.wide_left = std::min(rings_area(wide), out.left);
  return out;
}

std::string short_of_reach_text(const std::string& step, const Reach& reach) {
  // Bounds of the whole reach, not just of the uncut part.
  const geo::Rect b = polygon::get_polygon_group_bounds(reach.rings);
  char buf[300];
  std::snprintf(buf, sizeof buf,
                ": %.3f mm2 of the %.3f mm2 within reach of the tool in the region at x %.2f to %.2f, y %.2f to "
                "%.2f left uncut (%.3f of it cleared)",
                reach.wide_left, reach.area, b.x_min, b.x_max, b.y_min, b.y_max, reach.wide_share());
  return step + buf;
}

}  // namespace tolvik::ops::assembly::adaptive::loop
