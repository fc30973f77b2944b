// Parts from explicit polygons and from multi-pocket geometry.
#include <algorithm>
#include <cmath>

#include "geo/algo/contour.hpp"
#include "geo/algo/linearize.hpp"
#include "geo/shape/polygon.hpp"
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

}  // namespace

Part Part::from_polygons(const geo::Polygon& boundary, const geo::Polygons& islands, std::pair<double, double> size) {
  return single_face(rings_geometry(boundary, islands), StockRegion{boundary, islands}, ClearedArea(), size);
}

Part Part::from_polygons_initial(const geo::Polygon& boundary, const geo::Polygons& islands,
                                 const geo::Polygons& initial, std::pair<double, double> size) {
  return single_face(rings_geometry(boundary, islands), StockRegion{boundary, islands},
                     ClearedArea::with_fragments(initial), size);
}

Part Part::from_geometry_multi_face(Geometry geometry, std::pair<double, double> size) {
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
  if (closed.empty()) return new_part(std::move(geometry), size);

  const auto [inner_idx, outer_idx] = geo::algo::split_inner_and_outer_contours(closed);
  auto to_polygons = [&](const std::vector<std::size_t>& idx) {
    geo::Polygons out;
    for (std::size_t i : idx) {
      const auto segs = closed[i].segments();
      std::vector<geo::Point> pts;
      if (!segs.empty())
        for (const geo::Point3& p : segs.front()) pts.push_back(p.xy());
      if (auto poly = polygon::get_polygon_from_points(pts, 1e-7)) out.push_back(std::move(*poly));
    }
    return out;
  };
  geo::Polygons outers = to_polygons(outer_idx);
  const geo::Polygons inners = to_polygons(inner_idx);
  if (outers.empty()) return new_part(std::move(geometry), size);

  std::vector<double> areas;
  for (const geo::Polygon& o : outers) areas.push_back(polygon::get_polygon_area(o));
  std::vector<std::size_t> order(outers.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return areas[a] > areas[b]; });

  std::vector<bool> assigned(inners.size(), false);
  Part part;
  part.size_mm = size;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const geo::Polygon& outer = outers[order[k]];
    geo::Polygons islands;
    for (std::size_t i = 0; i < inners.size(); ++i) {
      if (assigned[i] || inners[i].size() < 3) continue;
      const geo::Point c = polygon::get_polygon_centroid(inners[i]);
      if (!polygon::is_point_in_polygon(outer, c.x, c.y)) continue;
      islands.push_back(inners[i]);
      assigned[i] = true;
    }
    FaceState face;
    Geometry g = rings_geometry(outer, islands);
    if (k == 0) {
      for (const Geometry* c : open) {
        g.commands.insert(g.commands.end(), c->commands.begin(), c->commands.end());
        if (!c->uniform_scalable) g.uniform_scalable = false;
      }
    }
    face.geometry = std::move(g);
    face.stock_region = StockRegion{outer, std::move(islands)};
    part.faces.emplace(k == 0 ? std::string() : std::to_string(k), std::move(face));
  }
  return part;
}

}  // namespace tolvik::ops::part::part
