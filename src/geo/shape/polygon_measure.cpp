// Polygon measures, orientation, convexity, hull and point containment.
#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::shape::polygon {

double get_polygon_signed_area(const Polygon& polygon) noexcept {
  return get_polygon_signed_area(std::span<const Point>(polygon));
}

double get_polygon_signed_area(std::span<const Point> polygon) noexcept {
  const std::size_t n = polygon.size();
  if (n < 3) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i) s += polygon[i].x * polygon[i + 1].y - polygon[i + 1].x * polygon[i].y;
  s += polygon[n - 1].x * polygon[0].y - polygon[0].x * polygon[n - 1].y;
  return s * 0.5;
}

double get_polygon_area(const Polygon& polygon) noexcept {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_area");
  return std::fabs(get_polygon_signed_area(polygon));
}

double get_polygon_perimeter(const Polygon& polygon) noexcept {
  return get_polygon_perimeter(std::span<const Point>(polygon));
}

double get_polygon_perimeter(std::span<const Point> polygon) noexcept {
  const std::size_t n = polygon.size();
  if (n < 2) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += distance(polygon[i], polygon[(i + 1) % n]);
  return s;
}

Rect get_polygon_bounds(const Polygon& polygon) noexcept { return get_polygon_bounds(std::span<const Point>(polygon)); }

Rect get_polygon_bounds(std::span<const Point> polygon) noexcept {
  if (polygon.empty()) return {};
  Rect r{polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y};
  for (const Point p : polygon) {
    r.x_min = std::min(r.x_min, p.x);
    r.y_min = std::min(r.y_min, p.y);
    r.x_max = std::max(r.x_max, p.x);
    r.y_max = std::max(r.y_max, p.y);
  }
  return r;
}

std::vector<Rect> compute_polygon_bounds(const Polygons& polygons) {
  TOLVIK_PROF("tolvik::geo::shape::polygon::compute_polygon_bounds");
  std::vector<Rect> out;
  out.reserve(polygons.size());
  for (const auto& poly : polygons) out.push_back(get_polygon_bounds(poly));
  return out;
}

Rect get_polygon_group_bounds(const Polygons& polygons) noexcept {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_group_bounds");
  constexpr double kMax = std::numeric_limits<double>::max();
  Rect r{kMax, kMax, -kMax, -kMax};
  bool any = false;
  for (const auto& poly : polygons)
    for (const Point p : poly) {
      any = true;
      r.x_min = std::min(r.x_min, p.x);
      r.y_min = std::min(r.y_min, p.y);
      r.x_max = std::max(r.x_max, p.x);
      r.y_max = std::max(r.y_max, p.y);
    }
  return any ? r : Rect{};
}

namespace {
Point vertex_mean(const Polygon& polygon) noexcept {
  if (polygon.empty()) return {};
  double sx = 0.0;
  double sy = 0.0;
  for (const Point p : polygon) {
    sx += p.x;
    sy += p.y;
  }
  const double n = static_cast<double>(polygon.size());
  return {sx / n, sy / n};
}
}  // namespace

Point get_polygon_centroid(const Polygon& polygon) noexcept {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_centroid");
  const std::size_t n = polygon.size();
  if (n == 0) return {};
  double s = 0.0;
  double px = 0.0;
  double py = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = polygon[i];
    const Point b = polygon[(i + 1) % n];
    const double c = a.x * b.y - b.x * a.y;
    s += c;
    px += c * (a.x + b.x);
    py += c * (a.y + b.y);
  }
  const double area = s * 0.5;
  if (std::fabs(area) < 1e-9) return vertex_mean(polygon);
  return {px / (6.0 * area), py / (6.0 * area)};
}

Point get_polygon_vertex_centroid(const Polygon& polygon) noexcept {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_vertex_centroid");
  return vertex_mean(polygon);
}

bool is_polygon_clockwise(const Polygon& polygon) noexcept {
  if (polygon.size() < 3) return false;
  return get_polygon_signed_area(polygon) < 0.0;
}

bool is_polygon_convex(const Polygon& polygon) noexcept {
  const std::size_t n = polygon.size();
  if (n < 3) return false;
  if (n == 3) return true;
  int sign = 0;  // 0 until the first value that counts
  for (std::size_t i = 0; i < n; ++i) {
    const Point u = polygon[(i + 1) % n] - polygon[i];
    const Point v = polygon[(i + 2) % n] - polygon[i];
    const double c = cross(u, v);
    if (std::fabs(c) < 1e-10) continue;
    const int s = c > 0.0 ? 1 : -1;
    if (sign == 0)
      sign = s;
    else if (s != sign)
      return false;
  }
  return true;
}

Polygon get_polygon_convex_hull(const std::vector<Point>& points) {
  if (points.size() <= 2) return points;
  std::vector<Point> sorted = points;
  std::stable_sort(sorted.begin(), sorted.end(), [](Point a, Point b) {
    if (a.x < b.x) return true;
    if (b.x < a.x) return false;
    return a.y < b.y;
  });
  Polygon hull;
  hull.reserve(sorted.size() * 2);
  auto turn = [](Point a, Point b, Point p) { return cross(b - a, p - a); };
  // Lower chain.
  for (const Point p : sorted) {
    while (hull.size() >= 2 && turn(hull[hull.size() - 2], hull[hull.size() - 1], p) <= 0.0) hull.pop_back();
    hull.push_back(p);
  }
  hull.pop_back();
  // Upper chain, appended after the lower one without its last point.
  const std::size_t base = hull.size();
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    const Point p = *it;
    while (hull.size() >= base + 2 && turn(hull[hull.size() - 2], hull[hull.size() - 1], p) <= 0.0) hull.pop_back();
    hull.push_back(p);
  }
  hull.pop_back();
  return hull;
}

namespace {

// 1 inside, 0 outside, -1 on the boundary.
int classify_point(std::span<const Point> polygon, double x, double y) noexcept {
  const std::size_t n = polygon.size();
  if (n < 3) return 0;
  double x_min = polygon[0].x, x_max = polygon[0].x, y_min = polygon[0].y, y_max = polygon[0].y;
  for (const Point p : polygon) {
    x_min = std::min(x_min, p.x);
    x_max = std::max(x_max, p.x);
    y_min = std::min(y_min, p.y);
    y_max = std::max(y_max, p.y);
  }
  if (x < x_min || x > x_max || y < y_min || y > y_max) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = polygon[i];
    const Point b = polygon[(i + 1) % n];
    if (std::min(a.x, b.x) <= x && x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= y && y <= std::max(a.y, b.y) &&
        std::fabs((b.y - a.y) * (x - a.x) - (b.x - a.x) * (y - a.y)) < 1e-9)
      return -1;
  }
  bool inside = false;
  Point prev = polygon[n - 1];
  for (std::size_t i = 0; i < n; ++i) {
    const Point cur = polygon[i];
    if ((y < cur.y) != (y < prev.y) && x < prev.x + (y - prev.y) * (cur.x - prev.x) / (cur.y - prev.y))
      inside = !inside;
    prev = cur;
  }
  return inside ? 1 : 0;
}

}  // namespace

bool is_point_in_polygon(const Polygon& polygon, double x, double y) noexcept {
  return classify_point(polygon, x, y) != 0;
}

bool is_point_in_polygon(std::span<const Point> polygon, double x, double y) noexcept {
  return classify_point(polygon, x, y) != 0;
}

bool is_point_strictly_inside_polygon(const Polygon& polygon, double x, double y) noexcept {
  return classify_point(polygon, x, y) == 1;
}

}  // namespace tolvik::geo::shape::polygon
