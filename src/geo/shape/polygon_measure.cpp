// Polygon measures, orientation, convexity, hull and point containment.
#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::shape::polygon {

namespace {

constexpr double kUnit = 0x1p-53;  // unit roundoff of a double
// The plain sums below are kept whenever their running error bound guarantees
// this relative accuracy; beyond it (small rings far from the origin, thin
// slivers) the cancellation in x_i*y_j - x_j*y_i can swamp the result, even
// its sign, and the sums are redone in a form that does not cancel.
constexpr double kTrust = 0x1p-10;

// A bound on the rounding error of the plain shoelace sum of n terms whose
// products have the magnitude sum `mass`: each product and difference rounds
// once, and every partial sum is at most `mass`.
double error_bound(std::size_t n, double mass) noexcept {
  return (static_cast<double>(n) + 3.0) * kUnit * mass * (1.0 + 0x1p-40);
}

// A double-double accumulator: sums and exact products carried to about 106
// bits, so the result is as if computed in twice the precision.
struct Acc {
  double hi = 0.0;
  double lo = 0.0;
  void add(double v) noexcept {
    const double t = hi + v;
    const double z = t - hi;
    lo += (hi - (t - z)) + (v - z);
    hi = t;
  }
  void add_product(double a, double b) noexcept {
    const double p = a * b;
    add(p);
    lo += std::fma(a, b, -p);
  }
  double value() const noexcept { return hi + lo; }
};

struct RelativeSums {
  double s = 0.0;
  double px = 0.0;
  double py = 0.0;
};

// Twice the signed area and the first moments of a ring of at least three
// points, taken relative to its first vertex: those offsets are small where
// the plain sums cancel, and their products are summed without rounding loss.
RelativeSums relative_sums(std::span<const Point> polygon, bool moments) noexcept {
  const std::size_t n = polygon.size();
  const Point o = polygon[0];
  Acc s;
  Acc px;
  Acc py;
  // Edges touching p0 contribute nothing relative to it.
  Point a = polygon[1] - o;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const Point b = polygon[i + 1] - o;
    Acc c;
    c.add_product(a.x, b.y);
    c.add_product(-b.x, a.y);
    const double c_hi = c.hi;
    const double c_lo = c.lo;
    s.add(c_hi);
    s.lo += c_lo;
    if (moments) {
      const double sx = a.x + b.x;
      const double sx_lo = (a.x - (sx - b.x)) + (b.x - (sx - (sx - b.x)));
      const double sy = a.y + b.y;
      const double sy_lo = (a.y - (sy - b.y)) + (b.y - (sy - (sy - b.y)));
      px.add_product(c_hi, sx);
      px.lo += c_hi * sx_lo + c_lo * sx;
      py.add_product(c_hi, sy);
      py.lo += c_hi * sy_lo + c_lo * sy;
    }
    a = b;
  }
  return {s.value(), px.value(), py.value()};
}

[[gnu::cold, gnu::noinline]] double accurate_signed_area(std::span<const Point> polygon) noexcept {
  return relative_sums(polygon, false).s * 0.5;
}

// Inlined into each caller: the hot loop is short and called on small rings.
[[gnu::always_inline]] inline double signed_area(std::span<const Point> polygon) noexcept {
  const std::size_t n = polygon.size();
  if (n < 3) return 0.0;
  double s = 0.0;
  double mass = 0.0;  // the products' magnitudes, for the error bound
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double a = polygon[i].x * polygon[i + 1].y;
    const double b = polygon[i + 1].x * polygon[i].y;
    s += a - b;
    mass += std::fabs(a) + std::fabs(b);
  }
  {
    const double a = polygon[n - 1].x * polygon[0].y;
    const double b = polygon[0].x * polygon[n - 1].y;
    s += a - b;
    mass += std::fabs(a) + std::fabs(b);
  }
  if (mass * error_bound(n, 1.0 / kTrust) > std::fabs(s)) [[unlikely]]
    return accurate_signed_area(polygon);
  return s * 0.5;
}

}  // namespace

double get_polygon_signed_area(const Polygon& polygon) noexcept { return signed_area(polygon); }

double get_polygon_signed_area(std::span<const Point> polygon) noexcept { return signed_area(polygon); }

double get_polygon_area(const Polygon& polygon) noexcept {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_area");
  return std::fabs(signed_area(polygon));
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
  const Point o = polygon[0];
  double sx = 0.0;
  double sy = 0.0;
  for (const Point p : polygon) {
    sx += p.x - o.x;
    sy += p.y - o.y;
  }
  const double n = static_cast<double>(polygon.size());
  return {o.x + sx / n, o.y + sy / n};
}
}  // namespace

Point get_polygon_centroid(const Polygon& polygon) noexcept {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_centroid");
  const std::size_t n = polygon.size();
  if (n == 0) return {};
  double s = 0.0;
  double px = 0.0;
  double py = 0.0;
  double mass = 0.0;  // sum of the products' magnitudes
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = polygon[i];
    const Point b = polygon[(i + 1) % n];
    const double u = a.x * b.y;
    const double v = b.x * a.y;
    const double c = u - v;
    s += c;
    px += c * (a.x + b.x);
    py += c * (a.y + b.y);
    mass += std::fabs(u) + std::fabs(v);
  }
  const double area = s * 0.5;
  // Trusted when s is accurate, the 1e-9 branch cannot flip, and the centroid
  // is accurate against the ring's own size (the root of its area). The
  // moments carry the rounding of s scaled by the distance from the origin,
  // so that estimate stands in for a bound of their own.
  const double abs_s = std::fabs(s);
  const double err_s = error_bound(n, mass);
  const double err_c = (std::fabs(px) + std::fabs(py)) * err_s / (abs_s * abs_s);
  const bool trusted = !(err_s > kTrust * abs_s) &&
                       ((abs_s + err_s) < 2e-9 || !((abs_s - err_s) < 2e-9)) &&
                       (abs_s < 2e-9 || !(err_c > kTrust * std::sqrt(0.5 * abs_s)));
  if (trusted) {
    if (std::fabs(area) < 1e-9) return vertex_mean(polygon);
    return {px / (6.0 * area), py / (6.0 * area)};
  }
  if (n < 3) return vertex_mean(polygon);
  const RelativeSums r = relative_sums(polygon, true);
  const double rel_area = r.s * 0.5;
  if (std::fabs(rel_area) < 1e-9) return vertex_mean(polygon);
  const Point o = polygon[0];
  return {o.x + r.px / (6.0 * rel_area), o.y + r.py / (6.0 * rel_area)};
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
