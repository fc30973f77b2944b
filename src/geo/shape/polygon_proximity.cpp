// Closest boundary points, boundary distances, edges, corners and headings.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::shape::polygon {

namespace {

// Answers nearest-point, distance and outline questions about closed rings, in which edge i runs
// from vertex i to vertex (i + 1) % n. Point queries go from the ring group to a single ring and
// down to project_on_edge, which handles one edge. Distances stay squared while candidates are
// compared, and the root is taken once at the end. Where there is no boundary to measure, the
// distance functions return the largest double instead of failing.
constexpr double kMaxDouble = std::numeric_limits<double>::max();

// Smallest squared distance from the edge midpoints of `from` to the edges of `to`.
double midpoint_distance_squared(const Polygon& from, const Polygon& to) noexcept {
  const std::size_t n = from.size();
  const std::size_t m = to.size();
  double best = kMaxDouble;
  for (std::size_t i = 0; i < n; ++i) {
    // The midpoint lies on the outline of `from`, so the result can't be less than the true gap
    // between the outlines, though it can be more.
    const Point mid = (from[i] + from[(i + 1) % n]) * 0.5;
    for (std::size_t j = 0; j < m; ++j) best = std::min(best, project_on_edge(to[j], to[(j + 1) % m], mid).distance_squared);
  }
  return best;
}

}  // namespace

// Gives the nearest point of segment a-b as a fraction t, a position and a squared distance. For a
// = (0,0), b = (10,0), q = (13,4), the raw t of 1.3 is clamped to 1, the position is b and the
// squared distance is 9 + 16 = 25.
ClosestPoint project_on_edge(Point a, Point b, Point q) noexcept {
  const Point d = b - a;
  const double len2 = dot(d, d);
  double t = 0.0;
  // An edge shorter than 1e-6 keeps t = 0 and counts as the point a, which avoids a division by
  // zero.
  if (!(len2 < 1e-12)) t = std::clamp(dot(q - a, d) / len2, 0.0, 1.0);
  const Point c = a + d * t;
  const Point r = q - c;
  return {t, c, dot(r, r)};
}

std::optional<ClosestPoint> get_polygon_closest_point(const Polygon& polygon, double x, double y) noexcept {
  const std::size_t n = polygon.size();
  if (n < 2) return std::nullopt;
  const Point q{x, y};
  ClosestPoint best = project_on_edge(polygon[0], polygon[1 % n], q);
  for (std::size_t i = 1; i < n; ++i) {
    const ClosestPoint c = project_on_edge(polygon[i], polygon[(i + 1) % n], q);
    // Strictly less, so on a tie the edge with the lower index wins.
    if (c.distance_squared < best.distance_squared) best = c;
  }
  return best;
}

std::optional<std::pair<std::size_t, ClosestPoint>> get_polygons_closest_point(const Polygons& polygons, double x,
                                                                               double y) noexcept {
  std::optional<std::pair<std::size_t, ClosestPoint>> best;
  for (std::size_t k = 0; k < polygons.size(); ++k) {
    // Besides skipping rings without an edge, this guarantees that `c` below holds a value. The
    // index k still counts the skipped rings.
    if (polygons[k].size() < 2) continue;
    const auto c = get_polygon_closest_point(polygons[k], x, y);
    if (!best || c->distance_squared < best->second.distance_squared) best.emplace(k, *c);
  }
  return best;
}

// Negative means inside a counter-clockwise ring and inside no clockwise one. With an outer square
// 0..10 and a clockwise hole 4..6, (1,5) gives -1 and (5,5), in the hole, gives +1.
double get_signed_boundary_distance(const Polygons& polygons, double x, double y) noexcept {
  bool in_ccw = false;
  bool in_cw = false;
  for (const auto& poly : polygons) {
    if (poly.size() < 3 || !is_point_in_polygon(poly, x, y)) continue;
    if (get_polygon_signed_area(poly) > 0.0)
      in_ccw = true;
    else
      in_cw = true;
  }
  const auto best = get_polygons_closest_point(polygons, x, y);
  const double d = best ? std::sqrt(best->second.distance_squared) : kMaxDouble;
  return (in_ccw && !in_cw) ? -d : d;
}

double get_polygon_boundary_distance(const Polygon& a, const Polygon& b) noexcept {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_boundary_distance");
  if (a.size() < 2 || b.size() < 2) return kMaxDouble;
  // Both directions are needed: a short edge's midpoint may lie close to a long edge of the other
  // ring whose own midpoint is far away.
  const double d2 = std::min(midpoint_distance_squared(a, b), midpoint_distance_squared(b, a));
  return std::sqrt(d2);
}

std::vector<std::pair<Point, Point>> get_polygon_edges(const Polygon& polygon) {
  const std::size_t n = polygon.size();
  std::vector<std::pair<Point, Point>> out;
  if (n < 2) return out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(polygon[i], polygon[(i + 1) % n]);
  return out;
}

std::vector<Corner> find_polygon_corners(const Polygon& polygon, CornerType type, double threshold_deg) {
  const std::size_t n = polygon.size();
  std::vector<Corner> out;
  if (n < 3) return out;
  const double area = get_polygon_signed_area(polygon);
  for (std::size_t i = 0; i < n; ++i) {
    const Point prev = polygon[(i + n - 1) % n];
    const Point cur = polygon[i];
    const Point next = polygon[(i + 1) % n];
    const double c = cross(cur - prev, next - cur);
    // Zero means the path runs straight on or doubles straight back; neither counts as a corner.
    if (c == 0.0) continue;
    // A corner is concave when it turns against the ring's winding; a ring of zero area is handled
    // as clockwise.
    const bool concave = (area > 0.0 && c < 0.0) || (!(area > 0.0) && c > 0.0);
    if (concave != (type == CornerType::Concave)) continue;
    const Point a = prev - cur;
    const Point b = next - cur;
    const double l2 = dot(a, a) * dot(b, b);
    double theta = 0.0;
    // theta is the angle between the two edges leaving the vertex, at most 180 degrees. The clamp
    // keeps rounding from pushing the cosine outside acos's domain.
    if (!(l2 < 1e-18)) theta = std::acos(std::clamp(dot(a, b) / std::sqrt(l2), -1.0, 1.0)) * (180.0 / std::numbers::pi);
    // A square notch has theta = 90 at its inner corner and so an interior angle of 270. The
    // threshold is a lower limit for both corner types.
    const double interior = concave ? 360.0 - theta : theta;
    if (interior >= threshold_deg) out.push_back({i, interior});
  }
  return out;
}

// Measures to the segment, not the endless line: s is a length along it, held between 0 and len.
double get_point_line_distance(Point point, Point line_start, Point line_end) noexcept {
  const Point d = line_end - line_start;
  const double len = length(d);
  if (len < 1e-6) return distance(point, line_start);
  const Point u{d.x / len, d.y / len};
  const double s = std::clamp(dot(point - line_start, u), 0.0, len);
  return distance(point, line_start + u * s);
}

// Averages the outward unit normals of the edges within 1e-6 of the point. At corner (0,0) of a
// counter-clockwise unit square, (0,-1) and (-1,0) average to (-0.5,-0.5), a heading of -135
// degrees, returned in radians.
double get_polygon_heading_at(const Polygon& polygon, double x, double y) noexcept {
  const std::size_t n = polygon.size();
  if (n < 3) return 0.0;
  const bool ccw = get_polygon_signed_area(polygon) >= 0.0;
  const Point q{x, y};
  Point sum{};
  int count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = polygon[i];
    const Point b = polygon[(i + 1) % n];
    const Point d = b - a;
    const double len2 = dot(d, d);
    if (len2 < 1e-12) continue;
    if (!(project_on_edge(a, b, q).distance_squared < 1e-12)) continue;
    const double len = std::sqrt(len2);
    sum = sum + (ccw ? Point{d.y / len, -d.x / len} : Point{-d.y / len, d.x / len});
    ++count;
  }
  // A point off the boundary gives 0, the same value as a true heading along +x; so do normals
  // that cancel out below.
  if (count == 0) return 0.0;
  const Point m{sum.x / count, sum.y / count};
  if (dot(m, m) < 1e-12) return 0.0;
  return std::atan2(m.y, m.x);
}

}  // namespace tolvik::geo::shape::polygon
