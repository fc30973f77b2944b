/*
 * Solves quadratics for the points where circles meet circles, segments and offset lines, and
 * compares centre distances for the rectangle and segment tests. The polyline search calls
 * find_tangent_circle_centers segment by segment from the chosen end, drops centres outside the
 * containment polygon and keeps the tangent point nearest that end. No state is shared, and the
 * searches report no solution as an empty list or nullopt.
 */
#include "geo/shape/circle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/shape/polygon.hpp"

namespace tolvik::geo::shape {

namespace {

double dist_sq(Point a, Point b) { return dot(a - b, a - b); }

}  // namespace

std::vector<Point> get_circle_circle_intersections(Point c1, double r1, Point c2, double r2) {
  const Point d = c2 - c1;
  const double dist = length(d);
  if (dist < 1e-9) return {};
  if (dist > r1 + r2 || dist < std::abs(r1 - r2)) return {};
  // The distance from c1 along the centre line to the common chord, with h as half that chord.
  // Radii of 5 at distance 8 give a = 64 / 16 = 4 and h = 3. The max guards the square root
  // against rounding when the circles just touch.
  const double a = (r1 * r1 - r2 * r2 + dist * dist) / (2.0 * dist);
  const double h = std::sqrt(std::max(r1 * r1 - a * a, 0.0));
  const Point base = c1 + (a / dist) * d;
  if (h < 1e-9) return {base};
  const Point off = (h / dist) * Point{d.y, -d.x};
  return {base + off, base - off};
}

std::vector<Point> get_line_circle_intersections(Point p1, Point p2, Point center, double radius) {
  const Point d = p2 - p1;
  const double a = dot(d, d);
  if (a < 1e-20) return {};
  const Point f = p1 - center;
  const double b = 2.0 * dot(d, f);
  const double c = dot(f, f) - radius * radius;
  const double disc = b * b - 4.0 * a * c;
  if (disc < 0.0) return {};
  const double s = std::sqrt(disc);
  const double t1 = (-b - s) / (2.0 * a);
  const double t2 = (s - b) / (2.0 * a);
  std::vector<Point> out;
  if (t1 >= 0.0 && t1 <= 1.0) out.push_back(p1 + t1 * d);
  // When s is nearly zero the line is tangent and both roots are the same point, so the second is
  // left out.
  if (s >= 1e-10 && t2 >= 0.0 && t2 <= 1.0) out.push_back(p1 + t2 * d);
  return out;
}

std::vector<TangentCircle> find_tangent_circle_centers(Point pass_through, Point seg_a, Point seg_b,
                                                       double radius) {
  std::vector<TangentCircle> out;
  // Written as a negated comparison so that NaN is refused as well.
  if (!(radius > 0.0)) return out;
  const double len = distance(seg_a, seg_b);
  if (!(len >= 1e-12)) return out;
  const Point u = (seg_b - seg_a) * (1.0 / len);
  const Point left = Point{-u.y, u.x} * radius;
  // A circle touching the segment's line has its centre on one of two parallels at the given
  // radius.
  for (const Point o : {seg_a + left, seg_a - left}) {
    const Point w = o - pass_through;
    // Solves for the s at which o + s * u is radius away from pass_through. For a segment (0,0) to
    // (10,0), radius 5 and point (5,2), the left side has g = -5 and disc = 25 - 34 + 25 = 16, so
    // s is 1 or 9; the right side has a negative disc and is skipped.
    const double g = dot(w, u);
    const double disc = g * g - dot(w, w) + radius * radius;
    if (!(disc >= 0.0)) continue;
    const double q = std::sqrt(disc);
    for (const double s : {-g - q, q - g}) {
      if (s >= 0.0 && s <= len) out.push_back({o + s * u, seg_a + s * u});
    }
  }
  return out;
}

std::optional<PolylineTangentCircle> nearest_tangent_circle_on_polyline(Point point, const Polyline& polyline,
                                                                        bool from_end, const Polygon& containment,
                                                                        double radius) {
  const std::size_t n = polyline.size();
  if (n < 2 || !(radius > 0.0)) return std::nullopt;
  const Point ref = from_end ? polyline[n - 1] : polyline[0];
  std::optional<PolylineTangentCircle> best;
  double best_d = std::numeric_limits<double>::max();
  for (std::size_t step = 0; step + 1 < n; ++step) {
    // Only the visiting order is reversed; the index and the segment direction still follow the
    // polyline.
    const std::size_t i = from_end ? n - 2 - step : step;
    for (const TangentCircle& c : find_tangent_circle_centers(point, polyline[i], polyline[i + 1], radius)) {
      if (!polygon::is_point_in_polygon(containment, c.center.x, c.center.y)) continue;
      const double d = dist_sq(c.tangent, ref);
      if (d < best_d) {
        best_d = d;
        best = PolylineTangentCircle{c.center, c.tangent, i};
      }
    }
    if (best) {
      // Every later segment lies beyond this vertex, so none can come closer.
      const Point far = from_end ? polyline[i] : polyline[i + 1];
      if (dist_sq(far, ref) > radius * radius + best_d) break;
    }
  }
  return best;
}

bool is_circle_inside_rect(Point c, double r, const Rect& rect) {
  return rect.x_min <= c.x - r && rect.y_min <= c.y - r && c.x + r <= rect.x_max && c.y + r <= rect.y_max;
}

bool does_circle_intersect_rect(Point c, double r, const Rect& rect) {
  if (is_circle_inside_rect(c, r, rect)) return false;
  // min/max rather than std::clamp: an inverted rectangle must not be undefined behaviour.
  const Point nearest{std::min(std::max(c.x, rect.x_min), rect.x_max), std::min(std::max(c.y, rect.y_min), rect.y_max)};
  const double r2 = r * r;
  if (dist_sq(nearest, c) > r2) return false;
  // Measures to the farthest corner. If even that lies inside the circle, the outline passes
  // around the rectangle: a half size of 3 by 4 about the centre gives 25, so radius 6 with 36
  // does not meet it.
  const double fx = std::max(std::abs(rect.x_min - c.x), std::abs(rect.x_max - c.x));
  const double fy = std::max(std::abs(rect.y_min - c.y), std::abs(rect.y_max - c.y));
  if (r2 > fx * fx + fy * fy) return false;
  return true;
}

bool line_segment_intersects_circle(Point p1, Point p2, Point circle_center, double circle_radius) {
  const Point d = p2 - p1;
  const double len_sq = dot(d, d);
  // A segment too short to divide by is treated as the point p1.
  double t = len_sq < 1e-12 ? 0.0 : dot(circle_center - p1, d) / len_sq;
  t = std::min(std::max(t, 0.0), 1.0);
  return circle_radius * circle_radius >= dist_sq(circle_center, p1 + t * d);
}

std::optional<Point> project_point_onto_circle(Point point, Point center, double radius) {
  const Point v = point - center;
  const double len = length(v);
  if (len < 1e-9) return std::nullopt;
  // Rescales the offset to the radius: a point 2 away from the centre moves to 5 when its offset
  // is multiplied by 2.5.
  return center + v * (radius / len);
}

}  // namespace tolvik::geo::shape
