// Per-point transforms, the circle polygon and the point-run cleaner.
#include <cmath>
#include <numbers>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::shape::polygon {

namespace {
// Makes new polygons from old ones by mapping every vertex through a function, and also builds
// circles and tidies raw points. One template maps the points of a ring and another maps the rings
// of a group; the flips, scalings, rotations, shifts and matrix transforms pass lambdas to them.
// Vertex count and order are kept and the input is left unchanged.
template <class Map>
Polygon map_points(const Polygon& polygon, Map&& map) {
  Polygon out;
  out.reserve(polygon.size());
  for (const Point p : polygon) out.push_back(map(p));
  return out;
}

template <class One>
Polygons map_group(const Polygons& polygons, One&& one) {
  Polygons out;
  out.reserve(polygons.size());
  for (const auto& poly : polygons) out.push_back(one(poly));
  return out;
}
}  // namespace

// Mirrors about the origin. One flip reverses the winding, as vertex order is kept, and two flips
// restore it: (0,0), (1,0), (0,1) runs counter-clockwise, but becomes clockwise with flip_h.
Polygon flip_polygon(const Polygon& polygon, bool flip_h, bool flip_v) {
  return map_points(polygon, [=](Point p) { return Point{flip_h ? -p.x : p.x, flip_v ? -p.y : p.y}; });
}

Polygons flip_polygons(const Polygons& polygons, bool flip_h, bool flip_v) {
  return map_group(polygons, [=](const Polygon& p) { return flip_polygon(p, flip_h, flip_v); });
}

// Scales about the origin, so a ring away from it also moves. A single negative factor reverses
// the winding.
Polygon scale_polygon(const Polygon& polygon, double sx, double sy) {
  return map_points(polygon, [=](Point p) { return Point{p.x * sx, p.y * sy}; });
}

// Turns counter-clockwise about the origin with y up: 90 degrees takes (1,0) to (0,1), up to
// rounding.
Polygon rotate_polygon(const Polygon& polygon, double angle_deg) {
  if (polygon.empty()) return {};
  const double a = angle_deg * std::numbers::pi / 180.0;
  const double c = std::cos(a);
  const double s = std::sin(a);
  return map_points(polygon, [=](Point p) { return Point{p.x * c - p.y * s, p.x * s + p.y * c}; });
}

Polygons rotate_polygons(const Polygons& polygons, double angle_deg) {
  return map_group(polygons, [=](const Polygon& p) { return rotate_polygon(p, angle_deg); });
}

Polygon translate_polygon(const Polygon& polygon, double dx, double dy) {
  return map_points(polygon, [=](Point p) { return Point{p.x + dx, p.y + dy}; });
}

Polygons translate_polygons(const Polygons& polygons, double dx, double dy) {
  return map_group(polygons, [=](const Polygon& p) { return translate_polygon(p, dx, dy); });
}

Polygons transform_polygons(const Polygons& polygons, const Matrix& matrix) {
  return map_group(polygons, [&](const Polygon& p) { return map_points(p, [&](Point q) { return matrix.apply(q); }); });
}

Rect translate_bounds(const Rect& b, double dx, double dy) noexcept {
  return {b.x_min + dx, b.y_min + dy, b.x_max + dx, b.y_max + dy};
}

// Runs counter-clockwise from angle 0 without repeating the first point: n = 4 gives right, top,
// left and bottom. The vertices lie on the circle, so the edges cut slightly inside it. n = 0
// gives an empty ring.
Polygon get_circle_polygon(Point center, double radius, std::uint64_t n) {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_circle_polygon");
  // Must come before reserve, so an excessive count is refused before memory is requested.
  lib::require_count_at_most(static_cast<double>(n), static_cast<double>(kMaxCirclePoints),
                             "get_circle_polygon point count n");
  Polygon out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const double theta = (static_cast<double>(i) * 2.0 * std::numbers::pi) / static_cast<double>(n);
    out.push_back({center.x + radius * std::cos(theta), center.y + radius * std::sin(theta)});
  }
  return out;
}

// When cleaning gives no ring, three or more points are returned as they came, so callers can't
// assume the result is clean.
std::optional<Polygon> get_polygon_from_points(const std::vector<Point>& points, double tolerance) {
  if (auto cleaned = clean_polygon(points, tolerance)) return cleaned;
  if (points.size() >= 3) return points;
  return std::nullopt;
}

}  // namespace tolvik::geo::shape::polygon
