/*
 * Works on plain point values with free functions that share no state and leave their inputs
 * unchanged. Triangles without a circumcircle are reported through the return value, while a
 * sequence position past the end throws. The degeneracy thresholds are absolute numbers and do not
 * scale with the coordinates.
 */
#include "geo/shape/point.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tolvik::geo::shape::point {

namespace {

// The negated test sends NaN to 0 along with negatives. The upper bound rounds to 2^64 as a
// double, so no value too large for a 64-bit index reaches the cast, where it would be undefined.
std::size_t saturating_index(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v);
}

double length_sq(Point p) { return p.x * p.x + p.y * p.y; }

}  // namespace

Point3 transform_point_3d(const Matrix4& m, Point3 p) {
  auto col = [&](int c) { return Point3{m[4 * c], m[4 * c + 1], m[4 * c + 2]}; };
  return ((p.x * col(0) + p.y * col(1)) + p.z * col(2)) + col(3);
}

std::vector<Point> get_points_moving_average(const std::vector<Point>& points, std::uint64_t radius) {
  const std::size_t n = points.size();
  std::vector<Point> out;
  if (n == 0) return out;
  // n is at least 1 here, so n - 1 cannot wrap. Huge radii end in this branch, which keeps the
  // signed casts below in range.
  if (radius >= n - 1) {
    // Every window holds every point: one sum, in index order.
    Point sum{};
    for (const Point& p : points) sum = sum + p;
    Point mean{sum.x / static_cast<double>(n), sum.y / static_cast<double>(n)};
    return std::vector<Point>(n, mean);
  }
  out.reserve(n);
  const auto r = static_cast<std::int64_t>(radius);
  const auto sn = static_cast<std::int64_t>(n);
  for (std::int64_t i = 0; i < sn; ++i) {
    Point sum{};
    std::int64_t count = 0;
    for (std::int64_t j = -r; j <= r; ++j) {
      std::int64_t k = i + j;
      if (k < 0 || k >= sn) continue;
      sum = sum + points[static_cast<std::size_t>(k)];
      ++count;
    }
    out.push_back({sum.x / static_cast<double>(count), sum.y / static_cast<double>(count)});
  }
  return out;
}

Point3 get_midpoint_3d(Point3 p1, Point3 p2) { return (p1 + p2) * 0.5; }

bool are_points_equal_3d(Point3 p1, Point3 p2, double tolerance) {
  if (std::abs(p1.x - p2.x) > tolerance) return false;
  if (std::abs(p1.y - p2.y) > tolerance) return false;
  if (std::abs(p1.z - p2.z) > tolerance) return false;
  return true;
}

std::pair<Point, double> get_circumcenter(Point a, Point b, Point c) {
  // D is four times the signed area. For (0,0), (2,0), (0,2) it is 8 and the centre comes out as
  // (1,1).
  double D = 2.0 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  if (std::abs(D) < 1e-30) return {{0.0, 0.0}, -1.0};
  double la = length_sq(a), lb = length_sq(b), lc = length_sq(c);
  double ux = (lc * (a.y - b.y) + la * (b.y - c.y) + lb * (c.y - a.y)) / D;
  double uy = (lc * (b.x - a.x) + lb * (a.x - c.x) + la * (c.x - b.x)) / D;
  Point u{ux, uy};
  return {u, distance(u, a)};
}

std::optional<Point3> get_circumcenter_3d(Point3 a, Point3 b, Point3 c) {
  Point3 u = b - a, v = c - a;
  double uu = dot(u, u), vv = dot(v, v), uv = dot(u, v);
  // uu * vv - uv * uv is the squared length of u x v, which is zero for collinear points.
  double D = 2.0 * (uu * vv - uv * uv);
  if (std::abs(D) < 1e-24) return std::nullopt;
  double s = (uu * vv - vv * uv) / D;
  double t = (uu * vv - uu * uv) / D;
  return Point3{v.x * t + a.x + u.x * s, v.y * t + a.y + u.y * s, v.z * t + a.z + u.z * s};
}

Point rotate_point(Point p, double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  return {p.x * c - p.y * s, p.y * c + p.x * s};
}

Point get_point_at_fraction(const std::vector<Point>& points, double fraction) {
  const std::size_t n = points.size();
  double f = fraction * (static_cast<double>(n) - 1.0);
  // Negative positions clamp to the first point. With 5 points and fraction 0.3, f is 1.2, so the
  // result lies 0.2 of the way from points[1] to points[2].
  std::size_t lo = saturating_index(std::floor(f));
  std::size_t hi = saturating_index(std::ceil(f));
  if (lo >= n || hi >= n) throw std::out_of_range("index out of range");
  if (lo == hi) return points[lo];
  return points[lo] + (f - static_cast<double>(lo)) * (points[hi] - points[lo]);
}

}  // namespace tolvik::geo::shape::point
