#include "cnc/execution/uncut.hpp"

#include <algorithm>
#include <cstdio>

#include "geo/algo/offset.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/reachable_remaining.hpp"
#include "ops/feature/region_geometry.hpp"

namespace tolvik::cnc::execution::uncut {

namespace {

namespace polygon = geo::shape::polygon;
namespace region = ops::feature::region;
using geo::Polygons;
using ops::assembly::adaptive::loop::grow_region;

// A piece whose reach is cut less than this share is left uncut; the fillets
// and scallops a clearing leaves beside its cuts are not.
constexpr double kUncutShare = 0.5;
// How much narrower than the tool disk a piece of the record may read and
// still be a cut of the whole disk, mm.
constexpr double kRecordSlack = 1e-3;

double area_of(const Polygons& rings) {
  double v = 0.0;
  for (const geo::Polygon& ring : rings)
    if (ring.size() >= 3) v += polygon::get_polygon_signed_area(ring);
  return std::max(v, 0.0);
}

// What the record says was cut. A helix or spiral records the disk its centre
// path encloses, a tool radius short of what it cut: a piece of the record
// with no room for the tool disk can be nothing else, and is grown by it.
Polygons cut_of(const Polygons& cleared, double r) {
  Polygons out;
  for (const region::Piece& piece : region::pieces_of(cleared)) {
    Polygons rings = region::rings_of(piece);
    if (geo::algo::offset::compute_inset_region(piece.shell, piece.holes, r - kRecordSlack).first.empty())
      rings = grow_region(rings, r);
    out.insert(out.end(), rings.begin(), rings.end());
  }
  return polygon::get_polygons_union(out);
}

std::string bounds_text(const geo::Polygon& ring) {
  const geo::Rect b = polygon::get_polygon_bounds(ring);
  char buf[120];
  std::snprintf(buf, sizeof buf, "x %.2f to %.2f, y %.2f to %.2f", b.x_min, b.x_max, b.y_min, b.y_max);
  return buf;
}

}  // namespace

std::vector<std::string> uncut_pieces(const ops::part::stock_region::StockRegion& stock, const Polygons& cleared,
                                      const UncutCheck& check) {
  TOLVIK_PROF("tolvik::cnc::execution::uncut::uncut_pieces");
  const double r = check.tool_radius;
  std::vector<std::string> out;
  if (stock.boundary.size() < 3 || !(r > 0.0)) return out;
  // The rings as drawn may run either way (a glyph's run clockwise).
  const Polygons outline = region::positive(stock.boundary);
  Polygons islands;
  for (const geo::Polygon& island : stock.islands) {
    Polygons ring = region::positive(island);
    islands.insert(islands.end(), ring.begin(), ring.end());
  }
  const Polygons centre = geo::algo::offset::compute_inset_region(outline.front(), islands, r).first;
  if (centre.empty()) return out;
  const Polygons pocket = polygon::get_polygons_group_difference(outline, islands);
  // What is left of the reach of the whole area, once; then piece by piece.
  const Polygons reach_all = polygon::get_polygons_group_intersection(grow_region(centre, r), pocket);
  const Polygons left_all =
      cleared.empty() ? reach_all : polygon::get_polygons_group_difference(reach_all, cut_of(cleared, r));
  if (!(area_of(left_all) >= check.area_tolerance)) return out;
  for (const region::Piece& piece : region::pieces_of(centre)) {
    const Polygons reach = polygon::get_polygons_group_intersection(grow_region(region::rings_of(piece), r), pocket);
    const double whole = area_of(reach);
    const double left = area_of(polygon::get_polygons_group_intersection(left_all, reach));
    if (!(left >= check.area_tolerance) || !(left > kUncutShare * whole)) continue;
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "after the face's last step, %.3f mm2 of the %.3f mm2 within reach of the tool-centre area at ", left,
                  whole);
    out.push_back(buf + bounds_text(piece.shell) + " are uncut");
  }
  return out;
}

}  // namespace tolvik::cnc::execution::uncut
