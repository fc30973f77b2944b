/*
 * Grows and shrinks closed outlines by polygon offsetting and picks the deepest point of a set of
 * regions. Path geometry goes through grow_geometry, which flattens it to vertex rings, pairs
 * solids with their holes, offsets each group and lifts the rings back to a height;
 * concentric_offsets feeds each result into the next call. The inset region for a tool works on
 * plain polygons instead, but cuts its obstacles out the same way as holes are cut, by one
 * difference over gathered rings. The deepest-point search takes one of two routes, depending on
 * whether some ring lies inside another.
 */
#include "geo/algo/offset.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "geo/algo/analysis.hpp"
#include "geo/algo/contour.hpp"
#include "geo/algo/intersect.hpp"
#include "geo/algo/polylabel.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::algo::offset {

namespace polygon = shape::polygon;

namespace {

void append_rings(Polygons& out, Polygons&& rings) {
  for (Polygon& r : rings) out.push_back(std::move(r));
}

// The offset rings of each source, gathered to be cut out by one non-zero
// difference. An offset keeps its source's orientation, so where the rings of
// a clockwise source overlap those of a counter-clockwise one their windings
// cancel and the overlap would not be cut. With both orientations among the
// sources, the rings of each clockwise one are turned round (an island inside
// one turns with it); otherwise they are left as they come.
template <class Offset>
Polygons offset_cutters(const Polygons& sources, Offset offset) {
  Polygons out;
  std::vector<std::pair<std::size_t, std::size_t>> clockwise;
  bool counter_clockwise = false;
  for (const Polygon& source : sources) {
    // One source may give no ring, one or several, so its share of out is kept as the half-open
    // range from first to the new size.
    const std::size_t first = out.size();
    append_rings(out, offset(source));
    const double area = polygon::get_polygon_signed_area(source);
    if (area < 0.0) clockwise.emplace_back(first, out.size());
    if (area > 0.0) counter_clockwise = true;
  }
  // Sources of a single orientation need no turning: windings of equal sign add up and cannot
  // cancel under the non-zero rule.
  if (counter_clockwise)
    for (const auto& [first, last] : clockwise)
      for (std::size_t i = first; i < last; ++i) std::reverse(out[i].begin(), out[i].end());
  return out;
}

// The index stored in an item is its position in valid, not in items. Skipped contours make the
// two differ, which is why grow_geometry looks items up through a map.
std::vector<ContourItem> make_items(const std::vector<ValidContour>& valid) {
  std::vector<ContourItem> items;
  items.reserve(valid.size());
  for (std::size_t j = 0; j < valid.size(); ++j) {
    const std::vector<Point>& vertices = valid[j].vertices;
    if (vertices.size() < 2) continue;
    std::vector<Point> points = vertices;
    const Point& first = points.front();
    const Point& last = points.back();
    // Rings are stored without their closing point: a square given as five points becomes four.
    // The count is tested again afterwards, so a path A, B, A shrinks to two points and is
    // dropped.
    if (std::fabs(first.x - last.x) <= 1e-9 && std::fabs(first.y - last.y) <= 1e-9) points.pop_back();
    if (points.size() < 3) continue;
    const std::vector<Command>& commands = valid[j].contour->commands;
    // The end of the first command sets the height for the whole contour; a contour without
    // commands lies at 0.
    const double z = commands.empty() ? 0.0 : commands.front().end.z;
    items.push_back(ContourItem{std::move(points), j, z});
  }
  return items;
}

// Squared distance from p to the segment a-b.
double segment_distance_squared(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // The projection is clamped to the segment's ends, and a segment of almost no length counts as
  // the point a. For a = (0,0), b = (10,0) and p = (13,4), u is 1.3, clamped to 1, and the result
  // is 9 + 16 = 25.
  double u = len2 < 1e-12 ? 0.0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  u = std::clamp(u, 0.0, 1.0);
  const double ex = p.x - (a.x + u * dx), ey = p.y - (a.y + u * dy);
  return ex * ex + ey * ey;
}

// Returns at most one point: each top ring gets a pole from the polylabel search, and the pole
// with the greatest measured clearance wins, the earlier one on a tie.
std::vector<Point> deepest_by_pole(const Polygons& regions, const std::vector<std::size_t>& tops,
                                   const std::vector<std::size_t>& inners) {
  double best_clearance = -1.0;
  std::optional<Point> best;
  for (std::size_t t : tops) {
    const Polygon& top = regions[t];
    Polygons holes;
    for (std::size_t h : inners) {
      const Polygon& hole = regions[h];
      // A hole is assigned by its first vertex alone. Rings nested deeper, such as an island
      // within a hole, are in inners too and count as holes here.
      if (!hole.empty() && polygon::is_point_in_polygon(top, hole.front().x, hole.front().y)) holes.push_back(hole);
    }
    const std::optional<Point> p = polylabel::get_polylabel(top, holes, 0.5);
    if (!p) continue;
    const auto closest = polygon::get_polygon_closest_point(top, p->x, p->y);
    // Distances stay squared until all edges have been compared. Without a closest point on the
    // outline the holes alone decide.
    double d2 = closest ? closest->distance_squared : std::numeric_limits<double>::max();
    for (const Polygon& hole : holes) {
      if (hole.size() < 2) continue;
      for (std::size_t i = 0; i < hole.size(); ++i)
        d2 = std::min(d2, segment_distance_squared(*p, hole[i], hole[(i + 1) % hole.size()]));
    }
    const double clearance = std::sqrt(d2);
    if (clearance > best_clearance) {
      best_clearance = clearance;
      best = *p;
    }
  }
  if (!best) return {};
  return {*best};
}

// Rings of an inward offset that still enclose area.
Polygons surviving_insets(const Polygon& polygon, double distance) {
  Polygons kept;
  for (Polygon& ring : polygon::offset_polygon(polygon, JoinStyle::Miter, -distance))
    if (ring.size() > 2 && polygon::get_polygon_area(ring) > 1e-9) kept.push_back(std::move(ring));
  return kept;
}

// The polygon is chosen by the area of its last surviving ring, not by the depth reached, and the
// answer is that ring's centroid.
std::vector<Point> find_deepest_cores_by_offset(const Polygons& regions) {
  double best_area = 0.0;
  std::optional<Polygon> winner;
  for (const Polygon& polygon : regions) {
    if (polygon.size() < 3) continue;
    const Rect box = polygon::get_polygon_bounds(polygon);
    const double width = box.x_max - box.x_min, height = box.y_max - box.y_min;
    if (!(width > 0.0) || !(height > 0.0)) continue;
    // Bisection keeps lo at a depth that leaves a ring and hi at one taken to leave none; half the
    // smaller side bounds the depth. A 40 by 10 rectangle starts at hi = 5, tries 2.5, which
    // leaves 35 by 5, then 3.75, and ends after 16 trials.
    double hi = 0.5 * std::min(width, height), lo = 0.0;
    // Stands as the result when no trial leaves a ring.
    Polygons final_rings{polygon};
    // Each trial offsets the input itself, so the depth is found to 1e-4.
    while (hi - lo > 1e-4) {
      const double mid = (hi + lo) / 2.0;
      Polygons insets = surviving_insets(polygon, mid);
      if (insets.empty()) {
        hi = mid;
      } else {
        final_rings = std::move(insets);
        lo = mid;
      }
    }
    for (Polygon& ring : final_rings) {
      const double area = polygon::get_polygon_area(ring);
      if (area > best_area) {
        best_area = area;
        winner = std::move(ring);
      }
    }
  }
  if (!winner) return {};
  return {polygon::get_polygon_centroid(*winner)};
}

}  // namespace

// Holes move against the solid, so material grows on both sides: a 20 square with a 10 square hole
// and delta 1 becomes 22 with a hole of 8. A negative delta thins the wall from both sides.
Polygons offset_contour_group(const Polygon& solid, const Polygons& holes, JoinStyle join, double delta) {
  if (solid.size() <= 2) return {};
  if (holes.empty()) return polygon::offset_polygon(solid, join, delta);
  Polygons grown = polygon::offset_polygon(solid, join, delta);
  const Polygons hole_rings =
      offset_cutters(holes, [&](const Polygon& hole) { return polygon::offset_polygon(hole, join, -delta); });
  // The holes have closed up completely, so nothing is left to cut.
  if (hole_rings.empty()) return grown;
  return polygon::get_polygons_group_difference(grown, hole_rings);
}

Geometry grow_geometry(const Geometry& geometry, double delta) {
  const std::vector<Geometry> contours = split_into_contours(geometry);
  if (contours.empty()) return Geometry{};
  const std::vector<ValidContour> valid = get_valid_contours_data(contours);
  if (valid.empty()) return Geometry{};
  // The offset's work grows faster than its input where curves are long and
  // thin: one call is bounded by the vertices of the whole path, whatever
  // the number of commands they came from.
  double vertices = 0.0;
  for (const ValidContour& v : valid) vertices += static_cast<double>(v.vertices.size());
  lib::require_count_at_most(vertices, static_cast<double>(kMaxGrowVertices), "grow vertex count");
  const std::vector<ContourItem> items = make_items(valid);
  if (items.empty()) return Geometry{};

  std::unordered_map<std::size_t, std::size_t> item_of;
  item_of.reserve(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) item_of.emplace(items[k].contour_index, k);

  std::vector<const Geometry*> refs;
  refs.reserve(valid.size());
  // Kept parallel to valid, so the indices used by the hierarchy and the groups are also the keys
  // of item_of.
  for (const ValidContour& v : valid) refs.push_back(v.contour);
  ContourHierarchy hierarchy = build_hierarchy(refs);
  hierarchy.filter_parents([&](std::size_t a, std::size_t b) {
    return data_intersect(refs[a]->commands, refs[b]->commands, false, false);
  });
  const SolidHoleMap groups = group_solids_and_holes(hierarchy);

  // The map's order is not stable; ascending solid index makes runs repeatable.
  std::vector<std::size_t> solids;
  solids.reserve(groups.size());
  for (const auto& entry : groups) solids.push_back(entry.first);
  std::sort(solids.begin(), solids.end());

  Geometry result;
  for (std::size_t s : solids) {
    const auto solid_it = item_of.find(s);
    // A solid too short to become an item is skipped together with its holes; a hole without an
    // item is merely left uncut.
    if (solid_it == item_of.end()) continue;
    const ContourItem& solid = items[solid_it->second];
    Polygons hole_rings;
    for (std::size_t h : groups.at(s)) {
      const auto hole_it = item_of.find(h);
      if (hole_it != item_of.end()) hole_rings.push_back(items[hole_it->second].points);
    }
    const Polygons polys = offset_contour_group(solid.points, hole_rings, JoinStyle::Miter, delta);
    for (const Polygon& ring : polys) {
      std::vector<Point3> lifted;
      lifted.reserve(ring.size());
      for (const Point& p : ring) lifted.push_back(Point3{p.x, p.y, solid.z});
      Geometry piece = Geometry::from_points(lifted, true);
      result.commands.insert(result.commands.end(), piece.commands.begin(), piece.commands.end());
      // One piece that is not uniformly scalable clears the flag for the whole result.
      result.uniform_scalable = result.uniform_scalable && piece.uniform_scalable;
    }
  }
  return result;
}

std::vector<Geometry> concentric_offsets(const Geometry& geometry, double step, std::size_t max_passes,
                                         double min_area) {
  // Checked before the early return, so an excessive pass count raises even when the step is zero
  // or negative.
  lib::require_count_at_most(static_cast<double>(max_passes), static_cast<double>(kMaxConcentricPasses),
                             "max_passes");
  if (step <= 0.0 || max_passes == 0) return {};
  // Catches infinity and also NaN, which passes the comparison above because that is false for it.
  if (!std::isfinite(step)) throw lib::ValueError("step must be positive and finite");
  std::vector<Geometry> result;
  Geometry current = geometry;
  for (std::size_t pass = 0; pass < max_passes; ++pass) {
    // Each pass starts from the previous result, so pass k lies about k steps inside the input.
    // The first empty or too small result ends the loop and is not returned.
    Geometry next = grow_geometry(current, -step);
    if (next.empty()) break;
    const double area = get_area_from_array(next.commands);
    if (area < min_area) break;
    result.push_back(next);
    current = std::move(next);
  }
  return result;
}

std::pair<Polygons, double> compute_inset_region(const Polygon& boundary, const Polygons& obstacles, double radius) {
  TOLVIK_PROF("tolvik::geo::algo::offset::compute_inset_region");
  // The region is where a tool centre may stand: its arcs keep the radius.
  constexpr double e = polygon::kToolPathChordError;
  Polygons region = polygon::offset_polygon_within(boundary, JoinStyle::Round, -radius, e);
  if (!obstacles.empty() && !region.empty()) {
    const Polygons grown = offset_cutters(obstacles, [&](const Polygon& obstacle) {
      return polygon::offset_polygon_within(obstacle, JoinStyle::Round, radius, e);
    });
    if (!grown.empty()) region = polygon::get_polygons_group_difference(region, grown);
  }
  double total_area = 0.0;
  // Signed areas are summed so that a hole running opposite to its outline subtracts: 100 and -20
  // give 80.
  for (const Polygon& ring : region) total_area += polygon::get_polygon_signed_area(ring);
  return {std::move(region), total_area};
}

// The step_over value only has to be positive; it does not influence which point is found.
std::vector<Point> find_deepest_cores(const Polygons& regions, double step_over) {
  if (regions.empty() || step_over <= 0.0) return {};
  // Only whether a polygon has a container matters here, not which one.
  const std::size_t n = regions.size();
  std::vector<std::size_t> tops, inners;
  for (std::size_t i = 0; i < n; ++i) {
    if (regions[i].size() < 3) continue;
    const Point first = regions[i].front();
    bool has_parent = false;
    for (std::size_t j = 0; j < n && !has_parent; ++j)
      has_parent = j != i && regions[j].size() >= 3 && polygon::is_point_in_polygon(regions[j], first.x, first.y);
    (has_parent ? inners : tops).push_back(i);
  }
  // The offset search treats each ring on its own and would ignore holes, so nested regions go to
  // the pole search, which measures clearance to them.
  if (!tops.empty() && !inners.empty()) return deepest_by_pole(regions, tops, inners);
  return find_deepest_cores_by_offset(regions);
}

}  // namespace tolvik::geo::algo::offset
