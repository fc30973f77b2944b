// Path operations built on the path-topology and polygon layers.
#include "geo/algo/arc_convert.hpp"
#include "geo/algo/contour.hpp"
#include "geo/algo/linearize.hpp"
#include "geo/geometry.hpp"
#include "geo/shape/polygon.hpp"

namespace tolvik::geo {

namespace {

std::vector<Point> drop_z(const std::vector<Point3>& pts) {
  std::vector<Point> out;
  out.reserve(pts.size());
  for (const Point3& p : pts) out.push_back(p.xy());
  return out;
}

// Works on a copy, so the caller's path keeps its curves.
Geometry linearized(const Geometry& g, double tolerance) {
  Geometry copy = g;
  if (!copy.empty()) copy.commands = algo::linearize_data(copy.commands, tolerance);
  return copy;
}

}  // namespace

std::vector<Polygon> to_polygons(const Geometry& g, double tolerance) {
  std::vector<Polygon> out;
  for (const auto& sub : linearized(g, tolerance).segments()) {
    // A subpath that yields no polygon is left out, so the result can be shorter than the list of
    // subpaths and positions need not correspond.
    if (auto poly = shape::polygon::get_polygon_from_points(drop_z(sub), tolerance * 0.01))
      out.push_back(std::move(*poly));
  }
  return out;
}

std::pair<std::vector<Polygon>, std::vector<Polygon>> split_inner_and_outer_polygons(const Geometry& g) {
  std::vector<Geometry> contours = algo::split_into_contours(linearized(g, 0.1));
  // Both lists hold indices into contours, which must therefore outlive the lambda's use of it.
  auto [inner, outer] = algo::split_inner_and_outer_contours(contours);
  auto polygon_of = [&](std::size_t index, std::vector<Polygon>& into) {
    for (const auto& sub : contours[index].segments()) {
      if (auto poly = shape::polygon::get_polygon_from_points(drop_z(sub), 1e-5 * 0.01)) {
        into.push_back(std::move(*poly));
        // Stops at the first subpath that yields a polygon, so a contour contributes one at most.
        return;
      }
    }
  };
  std::pair<std::vector<Polygon>, std::vector<Polygon>> out;
  // The outer polygons go first in the pair and the inner ones second, the reverse of the order in
  // the function's name.
  for (std::size_t i : outer) polygon_of(i, out.first);
  for (std::size_t i : inner) polygon_of(i, out.second);
  return out;
}

Geometry& convert_arcs_to_beziers(Geometry& g) {
  g.commands = algo::convert_arcs_to_beziers(g.commands);
  // The marker that the arc builders cleared is set again, as the arcs have been replaced by
  // Beziers.
  g.uniform_scalable = true;
  return g;
}

}  // namespace tolvik::geo
