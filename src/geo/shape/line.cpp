/*
 * Intersects, projects and measures lines and segments by solving for a parameter along them. The
 * polygon, rectangle and segment intersection queries all go through segment_crossing, so they
 * agree on what counts as crossing. Distance queries project a point and, for segments, clamp the
 * parameter to 0..1. Short or parallel input takes its own branch before a division, and the
 * functions keep no state.
 */
#include "geo/shape/line.hpp"

#include <algorithm>
#include <cmath>

#include "lib/error.hpp"

namespace tolvik::geo::shape::line {

namespace {

double length_sq(Point p) { return dot(p, p); }

double point_segment_distance_sq(Point p, Point s1, Point s2) {
  Point d = s2 - s1;
  double dd = length_sq(d);
  double t = dd < 1e-12 ? 0.0 : dot(p - s1, d) / dd;
  t = std::clamp(t, 0.0, 1.0);
  return length_sq(p - (s1 + t * d));
}

}  // namespace

std::optional<std::pair<double, double>> segment_crossing(Point p1, Point p2, Point q1, Point q2) {
  // This is the cross product of the two directions, so it shrinks with the lengths as well as
  // with the angle. For (0,0)-(4,0) against (1,-1)-(1,3) it is 16, and t = 4 / 16 = 0.25 while u
  // is also 0.25. The negated test turns NaN away too.
  double denom = (p1.x - p2.x) * (q1.y - q2.y) - (p1.y - p2.y) * (q1.x - q2.x);
  if (!(std::abs(denom) >= 1e-9)) return std::nullopt;
  double t = ((p1.x - q1.x) * (q1.y - q2.y) - (p1.y - q1.y) * (q1.x - q2.x)) / denom;
  double u = -((p1.x - p2.x) * (p1.y - q1.y) - (p1.y - p2.y) * (p1.x - q1.x)) / denom;
  if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0) return std::pair{t, u};
  return std::nullopt;
}

double point_segment_distance(Point p, Point s1, Point s2) {
  return std::sqrt(point_segment_distance_sq(p, s1, s2));
}

void get_line_segment_polygon_intersections_into(Point p1, Point p2, const Polygons& polygons,
                                                 std::vector<double>& out) {
  out.clear();
  out.push_back(0.0);
  out.push_back(1.0);
  const double dx = p2.x - p1.x, dy = p2.y - p1.y;
  for (const Polygon& ring : polygons) {
    const std::size_t n = ring.size();
    for (std::size_t j = 0; j < n; ++j) {
      // The modulo joins the last vertex to the first, so rings need no repeated closing point. An
      // empty ring never reaches it.
      auto hit = segment_crossing(p1, p2, ring[j], ring[(j + 1) % n]);
      if (!hit) continue;
      double t = hit->first;
      double v;
      // Re-derived along the dominant axis so crossings at shared vertices agree bit for bit.
      if (std::abs(dx) > std::abs(dy))
        v = dx == 0.0 ? 0.0 : ((p1.x + t * dx) - p1.x) / dx;
      else
        v = dy == 0.0 ? 0.0 : ((p1.y + t * dy) - p1.y) / dy;
      v = std::clamp(v, 0.0, 1.0);
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](double a, double b) { return a < b; });
}

double get_segment_segment_distance(Point a, Point b, Point c, Point d) {
  Point u = b - a, v = d - c;
  // A segment without length is measured as a point, since it has no direction for the cross
  // product.
  if (length_sq(u) < 1e-24) return point_segment_distance(a, c, d);
  if (length_sq(v) < 1e-24) return point_segment_distance(c, a, b);
  // In the plane the shortest link between two segments that do not cross starts at an end point
  // of one of them, so these four distances cover that case.
  double best = std::min({point_segment_distance_sq(c, a, b), point_segment_distance_sq(d, a, b),
                          point_segment_distance_sq(a, c, d), point_segment_distance_sq(b, c, d)});
  double cr = u.x * v.y - u.y * v.x;
  if (cr * cr < 1e-24) return std::sqrt(best);
  Point r = c - a;
  // Covers segments that do cross: the clamped line intersection gives a distance of about zero.
  // Clamping keeps both points on their segments, so the result cannot fall below the true
  // distance.
  double s = std::clamp((r.x * v.y - r.y * v.x) / cr, 0.0, 1.0);
  double t = std::clamp((r.x * u.y - r.y * u.x) / cr, 0.0, 1.0);
  double dd = length_sq((a + s * u) - (c + t * v));
  return std::sqrt(std::min(dd, best));
}

bool does_line_segment_intersect_rect(Point p1, Point p2, const Rect& r) {
  auto inside = [&](Point p) { return r.x_min <= p.x && p.x <= r.x_max && r.y_min <= p.y && p.y <= r.y_max; };
  // A segment wholly inside crosses no side, so the ends have to be tested first.
  if (inside(p1) || inside(p2)) return true;
  const Point c0{r.x_min, r.y_min}, c1{r.x_max, r.y_min}, c2{r.x_max, r.y_max}, c3{r.x_min, r.y_max};
  return segment_crossing(p1, p2, c0, c1) || segment_crossing(p1, p2, c1, c2) || segment_crossing(p1, p2, c2, c3) ||
         segment_crossing(p1, p2, c3, c0);
}

std::vector<Point3> interpolated_segment_3d(Point from, Point to, double z, std::size_t n) {
  lib::require_count_at_most(static_cast<double>(n), static_cast<double>(kMaxInterpolatedPoints), "n");
  std::vector<Point3> out;
  out.reserve(n);
  const double nd = static_cast<double>(n);
  // Counting from 1 leaves out the start point: n = 4 gives fractions 0.25, 0.5, 0.75 and 1. With
  // n = 0 the loop does not run and nd is never divided by.
  for (std::size_t k = 1; k <= n; ++k) {
    double f = static_cast<double>(k) / nd;
    out.push_back({from.x + f * (to.x - from.x), from.y + f * (to.y - from.y), z});
  }
  return out;
}

std::optional<Point> get_line_line_intersection(Point p1, Point p2, Point p3, Point p4) {
  Point d = p2 - p1, e = p4 - p3;
  double den = d.x * e.y - d.y * e.x;
  // Only exactly parallel lines are refused; nearly parallel ones meet at a very distant point.
  // The parameter s is not limited to the given points.
  if (den == 0.0) return std::nullopt;
  Point w = p1 - p3;
  double s = (w.y * e.x - w.x * e.y) / den;
  return p1 + s * d;
}

std::optional<Point> get_line_segment_intersection(Point p1, Point p2, Point p3, Point p4) {
  auto hit = segment_crossing(p1, p2, p3, p4);
  if (!hit) return std::nullopt;
  return p1 + hit->first * (p2 - p1);
}

// The parameter is not clamped, so the result may lie beyond either point.
Point get_line_closest_point(Point line_p1, Point line_p2, Point p) {
  Point d = line_p2 - line_p1;
  double dd = length_sq(d);
  if (dd < 1e-12) return line_p1;
  return line_p1 + (dot(p - line_p1, d) / dd) * d;
}

SegmentClosest get_line_segment_closest_point(Point seg_p1, Point seg_p2, Point p) {
  Point d = seg_p2 - seg_p1;
  double dd = length_sq(d);
  double t = dd < 1e-12 ? 0.0 : dot(p - seg_p1, d) / dd;
  t = std::clamp(t, 0.0, 1.0);
  Point c = seg_p1 + t * d;
  return {t, c, length_sq(p - c)};
}

double get_point_line_distance(Point point, Point line_p1, Point line_p2) {
  double len = distance(line_p2, line_p1);
  if (len < 1e-6) return distance(point, line_p1);
  Point dir = (line_p2 - line_p1) * (1.0 / len);
  // Both ends are clamped, so this is the distance to the segment and not to the endless line. For
  // (13,4) against (0,0)-(10,0), h drops from 13 to 10 and the result is 5, not 4.
  double h = std::max(dot(point - line_p1, dir), 0.0);
  return distance(point, line_p1 + std::min(h, len) * dir);
}

bool is_point_on_line_segment(Point point, Point seg_p1, Point seg_p2) {
  Point e = seg_p2 - seg_p1, w = point - seg_p1;
  // The cross product is the offset times the length, so for segments longer than 1 the allowed
  // offset grows with the length: 1e-6 at length 1000.
  if (std::abs(e.y * w.x - e.x * w.y) > 1e-9 * std::max(length_sq(e), 1.0)) return false;
  // The two dot products reject points on the line but before the first end or past the second.
  if (dot(w, e) < 0.0) return false;
  if (dot(point - seg_p2, seg_p1 - seg_p2) < 0.0) return false;
  return true;
}

bool does_line_segment_intersect_circle(Point p1, Point p2, Point centre, double radius) {
  return radius * radius >= get_line_segment_closest_point(p1, p2, centre).dist_sq;
}

bool does_line_cross_polygon(Point a, Point b, const Polygon& ring) {
  std::vector<double> ts;
  get_line_segment_polygon_intersections_into(a, b, Polygons{ring}, ts);
  // The list always holds 0 and 1, so the ends are excluded here. A segment that only touches the
  // ring with an end, or lies inside it, does not cross.
  for (double t : ts)
    if (t > 1e-12 && t < 0.999999999999) return true;
  return false;
}

double get_angle_at_vertex(Point p0, Point p1, Point p2) {
  Point a = p2 - p1, b = p0 - p1;
  double la = length(a), lb = length(b);
  // Coinciding points count as going straight on, a half turn. get_interior_angle measures the
  // same angle but returns 0 in that case, so the two are not interchangeable.
  if (la * lb < 1e-9) return 3.14159265358979323846;
  return std::acos(std::clamp(dot(a, b) / (la * lb), -1.0, 1.0));
}

double get_interior_angle(Point p0, Point p1, Point p2) {
  Point a = p0 - p1, b = p2 - p1;
  double m = length_sq(a) * length_sq(b);
  if (m < 1e-18) return 0.0;
  return std::acos(std::clamp(dot(a, b) / std::sqrt(m), -1.0, 1.0));
}

double get_line_segment_length(Point p1, Point p2) { return distance(p2, p1); }

std::pair<Point, Point> longest_line_through_point(Point pt, const Rect& b) {
  // The line follows the longer side of the box, horizontal for a square. Whether pt lies within
  // the box is not checked.
  if (b.x_max - b.x_min >= b.y_max - b.y_min) return {{b.x_min, pt.y}, {b.x_max, pt.y}};
  return {{pt.x, b.y_min}, {pt.x, b.y_max}};
}

}  // namespace tolvik::geo::shape::line
