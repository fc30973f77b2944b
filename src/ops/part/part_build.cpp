// Parts from explicit polygons and from multi-pocket geometry.
#include <algorithm>
#include <cmath>

#include "geo/algo/contour.hpp"
#include "geo/algo/contour_ops.hpp"
#include "geo/algo/linearize.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/polygon_loops.hpp"
#include "ops/part/part.hpp"

namespace tolvik::ops::part::part {

namespace polygon = geo::shape::polygon;

namespace {

// Each ring with points as a closed Move/Line subpath at z = 0.
void append_rings(Geometry& g, const geo::Polygons& rings) {
  for (const geo::Polygon& ring : rings) {
    if (ring.empty()) continue;
    g.move_to(ring[0].x, ring[0].y, 0.0);
    for (std::size_t i = 1; i < ring.size(); ++i) g.line_to(ring[i].x, ring[i].y, 0.0);
    g.close_path();
  }
}

Part single_face(Geometry geometry, StockRegion region, ClearedArea cleared, std::pair<double, double> size) {
  FaceState face;
  face.geometry = std::move(geometry);
  face.stock_region = std::move(region);
  face.cleared = std::move(cleared);
  Part p;
  p.faces.emplace(std::string(), std::move(face));
  p.size_mm = size;
  return p;
}

Geometry rings_geometry(const geo::Polygon& boundary, const geo::Polygons& islands) {
  Geometry g;
  append_rings(g, {boundary});
  append_rings(g, islands);
  return g;
}

bool is_closed_contour(const Geometry& c) {
  if (c.commands.size() < 2 || !c.commands.front().is_move()) return false;
  const geo::Point3 d = c.commands.back().end - c.commands.front().end;
  return geo::dot(d, d) < 0.1 * 0.1;
}


// ---- reading a drawing's closed rings as areas to cut ------------------------

struct Pocket {
  geo::Polygon boundary;
  geo::Polygons islands;
};

// Distance below which two rings touch, mm.
constexpr double kTouch = 1e-6;
constexpr double kFar = 2 * kTouch;

bool boxes_overlap_or_touch(const geo::Polygon& a, const geo::Polygon& b) {
  const geo::Rect p = polygon::get_polygon_bounds(a), q = polygon::get_polygon_bounds(b);
  return p.x_min <= q.x_max + kTouch && q.x_min <= p.x_max + kTouch && p.y_min <= q.y_max + kTouch &&
         q.y_min <= p.y_max + kTouch;
}

geo::Polygon ccw(geo::Polygon ring) {
  if (polygon::get_polygon_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
  return ring;
}

double point_segment_distance(geo::Point q, geo::Point a, geo::Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(q.x - (a.x + t * dx), q.y - (a.y + t * dy));
}

// Whether a vertex of one ring lies on the other: rings that neither cross
// nor overlap touch only so.
bool rings_touch(const geo::Polygon& a, const geo::Polygon& b) {
  auto on = [](const geo::Polygon& pts, const geo::Polygon& ring) {
    const geo::Rect box = polygon::get_polygon_bounds(ring);
    for (geo::Point q : pts) {
      if (q.x < box.x_min - kTouch || q.x > box.x_max + kTouch || q.y < box.y_min - kTouch || q.y > box.y_max + kTouch)
        continue;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const geo::Point a = ring[i], b = ring[(i + 1) % ring.size()];
        // An edge whose box lies clearly farther than kTouch cannot touch; the
        // margin keeps the distance's own rounding on the measured side.
        if (q.x < std::min(a.x, b.x) - kFar || q.x > std::max(a.x, b.x) + kFar || q.y < std::min(a.y, b.y) - kFar ||
            q.y > std::max(a.y, b.y) + kFar)
          continue;
        if (point_segment_distance(q, a, b) <= kTouch) return true;
      }
    }
    return false;
  };
  return on(a, b) || on(b, a);
}

// The pockets of a region given as rings of Clipper's orientation: every
// outer ring with the holes that lie in it.
void append_components(const geo::Polygons& whole, std::vector<Pocket>& pockets) {
  const std::size_t first = pockets.size();
  std::vector<std::size_t> outers;
  for (std::size_t i = 0; i < whole.size(); ++i)
    if (polygon::get_polygon_signed_area(whole[i]) > 0.0) {
      outers.push_back(i);
      pockets.push_back({whole[i], {}});
    }
  for (const geo::Polygon& hole : whole) {
    if (!(polygon::get_polygon_signed_area(hole) < 0.0)) continue;
    // The smallest outer ring that holds every corner of the hole.
    std::size_t best = outers.size();
    for (std::size_t k = 0; k < outers.size(); ++k) {
      const geo::Polygon& o = whole[outers[k]];
      const bool all = std::all_of(hole.begin(), hole.end(),
                                   [&](geo::Point v) { return polygon::is_point_in_polygon(o, v.x, v.y); });
      if (all && (best == outers.size() || polygon::get_polygon_area(o) < polygon::get_polygon_area(whole[outers[best]])))
        best = k;
    }
    if (best < outers.size()) pockets[first + best].islands.push_back(hole);
  }
}

// One rule reads every ring of the drawing, whatever its nesting depth and
// whether it touches its container (the fill of the contour operations):
// even depth is area to cut, odd depth material to keep, and crossing shapes
// of one drawing are cut as their union. Where no two rings cross, every
// pocket keeps its rings as drawn: the ring of even depth with the rings of
// the next depth directly inside it as islands.
std::vector<Pocket> read_filled(const geo::Polygons& rings) {
  const geo::algo::RingFill fill = geo::algo::read_ring_fill(rings, 0.0);
  std::vector<Pocket> pockets;
  if (fill.crossing) {
    append_components(geo::algo::filled_region(rings, fill), pockets);
    return pockets;
  }
  for (std::size_t p = 0; p < rings.size(); ++p) {
    if (!fill.usable[p] || fill.depth[p] % 2 != 0) continue;
    Pocket pocket{rings[p], {}};
    for (std::size_t q : fill.holes[p]) pocket.islands.push_back(rings[q]);
    // Islands on the wall or against each other: the pocket is the ring less
    // them, so that the wall runs round them and they are one island.
    bool touching = false;
    for (std::size_t a = 0; a < pocket.islands.size() && !touching; ++a) {
      touching = rings_touch(pocket.islands[a], pocket.boundary);
      for (std::size_t b = a + 1; b < pocket.islands.size() && !touching; ++b)
        touching = boxes_overlap_or_touch(pocket.islands[a], pocket.islands[b]) &&
                   rings_touch(pocket.islands[a], pocket.islands[b]);
    }
    if (!touching) {
      pockets.push_back(std::move(pocket));
      continue;
    }
    geo::Polygons clip;
    for (const geo::Polygon& q : pocket.islands) clip.push_back(ccw(q));
    append_components(polygon::get_polygons_group_difference({ccw(pocket.boundary)}, clip), pockets);
  }
  return pockets;
}

}  // namespace

Part Part::from_polygons(const geo::Polygon& boundary, const geo::Polygons& islands, std::pair<double, double> size) {
  return single_face(rings_geometry(boundary, islands), StockRegion{boundary, islands}, ClearedArea(), size);
}

Part Part::from_polygons_initial(const geo::Polygon& boundary, const geo::Polygons& islands,
                                 const geo::Polygons& initial, std::pair<double, double> size) {
  return single_face(rings_geometry(boundary, islands), StockRegion{boundary, islands},
                     ClearedArea::with_fragments(initial), size);
}

Part Part::from_geometry_multi_face(Geometry geometry, std::pair<double, double> size,
                                    std::vector<Geometry>* open_left_out) {
  Geometry flat = geometry;
  if (!flat.commands.empty()) flat.commands = geo::algo::linearize_data(flat.commands, 0.1);
  std::vector<Geometry> contours = geo::algo::split_into_contours(flat);
  std::vector<Geometry> closed;
  std::vector<const Geometry*> open;
  for (const Geometry& c : contours) {
    if (is_closed_contour(c))
      closed.push_back(c);
    else
      open.push_back(&c);
  }
  if (open_left_out)
    for (const Geometry* c : open)
      if (c->commands.size() >= 2) open_left_out->push_back(*c);
  if (closed.empty()) return new_part(std::move(geometry), size);

  // Every closed contour as a polygon; a contour that yields none is skipped.
  geo::Polygons rings;
  for (const Geometry& c : closed) {
    const auto segs = c.segments();
    std::vector<geo::Point> pts;
    if (!segs.empty())
      for (const geo::Point3& p : segs.front()) pts.push_back(p.xy());
    auto poly = polygon::get_polygon_from_points(pts, 1e-7);
    if (!poly) continue;
    *poly = polygon::without_small_loops(std::move(*poly), polygon::kDrawingLoopTolerance);
    // A ring crossing itself is read by the region it fills: its pieces nest
    // as rings of their own.
    if (std::optional<geo::Polygons> pieces = self_crossing_fill(*poly))
      rings.insert(rings.end(), std::make_move_iterator(pieces->begin()), std::make_move_iterator(pieces->end()));
    else
      rings.push_back(std::move(*poly));
  }
  std::vector<Pocket> pockets = read_filled(rings);
  if (pockets.empty()) return new_part(std::move(geometry), size);

  std::vector<double> areas;
  for (const Pocket& o : pockets) areas.push_back(polygon::get_polygon_area(o.boundary));
  std::vector<std::size_t> order(pockets.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return areas[a] > areas[b]; });

  Part part;
  part.size_mm = size;
  for (std::size_t k = 0; k < order.size(); ++k) {
    Pocket& pocket = pockets[order[k]];
    FaceState face;
    Geometry g = rings_geometry(pocket.boundary, pocket.islands);
    if (k == 0) {
      for (const Geometry* c : open) {
        g.commands.insert(g.commands.end(), c->commands.begin(), c->commands.end());
        if (!c->uniform_scalable) g.uniform_scalable = false;
      }
    }
    face.geometry = std::move(g);
    face.stock_region = StockRegion{std::move(pocket.boundary), std::move(pocket.islands)};
    part.faces.emplace(k == 0 ? std::string() : std::to_string(k), std::move(face));
  }
  return part;
}

}  // namespace tolvik::ops::part::part
