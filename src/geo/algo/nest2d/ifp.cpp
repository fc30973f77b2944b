#include "geo/algo/nest2d/ifp.hpp"

#include <clipper2/clipper.h>

#include "geo/shape/polygon.hpp"
#include "geo/shape/polygon_clipper.hpp"

namespace tolvik::geo::algo::nest2d {

namespace poly = geo::shape::polygon;
namespace clipper = Clipper2Lib;

Polygon sweep_hull_for_edge(Point p1, Point p2, const Polygon& part_neg) {
  std::vector<Point> pts;
  pts.reserve(part_neg.size() * 2);
  for (const Point q : part_neg) {
    pts.push_back(p1 + q);
    pts.push_back(q + p2);
  }
  return poly::get_polygon_convex_hull(pts);
}

Polygons build_no_go_zones(const Polygon& bin, const Polygon& part_neg) {
  const std::size_t n = bin.size();
  if (n == 0) return {};
  Polygons zones;
  zones.reserve(2 * n);
  for (const Point v : bin) {
    Polygon z = poly::translate_polygon(part_neg, v.x, v.y);
    if (z.size() > 2) zones.push_back(std::move(z));
  }
  for (std::size_t i = 0; i < n; ++i) {
    Polygon z = sweep_hull_for_edge(bin[(i + n - 1) % n], bin[i], part_neg);
    if (z.size() > 2) zones.push_back(std::move(z));
  }
  return zones;
}

Polygons inner_fit_polygon(const Polygon& bin, const Polygon& part) {
  if (bin.size() < 3 || part.size() < 3) return {};
  const Rect b = poly::get_polygon_bounds(bin);
  const Rect p = poly::get_polygon_bounds(part);
  if (b.x_max - b.x_min + 1e-4 < p.x_max - p.x_min || b.y_max - b.y_min + 1e-4 < p.y_max - p.y_min) return {};
  Polygon neg;
  neg.reserve(part.size());
  for (const Point q : part) neg.push_back({-q.x, -q.y});
  const Polygons zones = build_no_go_zones(bin, neg);

  clipper::Clipper64 clipper;
  clipper.AddSubject(poly::polygons_to_paths({bin}));
  clipper.AddClip(poly::polygons_to_paths(zones));
  clipper::Paths64 solution;
  if (!clipper.Execute(clipper::ClipType::Difference, clipper::FillRule::NonZero, solution)) return {};
  Polygons out;
  out.reserve(solution.size());
  for (const auto& path : solution)
    if (path.size() > 2) out.push_back(poly::path_to_polygon(path));
  return out;
}

}  // namespace tolvik::geo::algo::nest2d
