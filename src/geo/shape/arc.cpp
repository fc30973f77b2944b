/*
 * Answers containment and intersection questions about circular arcs, samples an arc that must
 * pass a given point, and reads turning direction from points. The tests start with cheap checks,
 * such as bounding boxes or end points, and go on to chords or circle crossings only if those do
 * not decide. An arc is given by start, end, direction and a center, and its radius is taken as
 * the distance from start to center. A negative turn or normal means clockwise throughout.
 */
#include "geo/shape/arc.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/shape/circle.hpp"
#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"

namespace tolvik::geo::shape {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double angle_about(Point p, Point c) { return std::atan2(p.y - c.y, p.x - c.x); }

// Halving the signed sweep, rather than averaging the two angles, keeps the point on the arc
// actually travelled.
Point mid_sweep_point(bool clockwise, Point start, Point end, Point center) {
  const double r = distance(start, center);
  const double a_s = angle_about(start, center);
  const double s = get_arc_sweep(a_s, angle_about(end, center), clockwise);
  return center + r * Point{std::cos(a_s + s / 2.0), std::sin(a_s + s / 2.0)};
}

}  // namespace

double get_polyline_turn_sign(const std::vector<Point>& points) {
  const std::size_t n = points.size();
  if (n < 3) return 1.0;
  const std::size_t m = n / 2;
  // Looks only at the turn at the middle vertex. Three points give m = 1 and four give m = 2, so m
  // + 1 stays in range.
  const double c = cross(points[m] - points[m - 1], points[m + 1] - points[m]);
  return c < 0.0 ? -1.0 : 1.0;
}

std::vector<Point> get_arc_through_point(Point t_start, Point t_end, Point t_mid, Point center, double radius) {
  const double a_s = angle_about(t_start, center);
  // An atan2 difference can be negative; adding a full turn before fmod brings it into one
  // counterclockwise turn from the start.
  const double d_e = std::fmod(angle_about(t_end, center) - a_s + kTwoPi, kTwoPi);
  const double d_m = std::fmod(angle_about(t_mid, center) - a_s + kTwoPi, kTwoPi);
  // If the middle point comes before the end counterclockwise, that way is taken, otherwise the
  // other way round. With the end at 90 degrees, a middle at 45 gives a sweep of 90 and one at 180
  // gives -270.
  const double sweep = d_m <= d_e ? d_e : d_e - kTwoPi;
  // Four pieces per radian: a quarter turn gives 6.28, rounded up to 7.
  double kf = std::ceil(std::abs(sweep) * 4.0);
  // The negated test also catches NaN, which must not reach the integer conversion below.
  if (!(kf >= 4.0)) kf = 4.0;
  if (kf > 64.0) kf = 64.0;
  const auto k = static_cast<std::size_t>(kf);
  std::vector<Point> out;
  out.reserve(k + 1);
  out.push_back(t_start);
  for (std::size_t i = 1; i < k; ++i) {
    const double phi = a_s + sweep * static_cast<double>(i) / static_cast<double>(k);
    out.push_back(center + radius * Point{std::cos(phi), std::sin(phi)});
  }
  // The given end points are stored as they are, so neighbouring pieces join without rounding
  // gaps.
  out.push_back(t_end);
  return out;
}

// The corners of the arc's box are samples as well, so an arc is refused when its box sticks out
// of the polygons, even if the curve does not.
bool is_arc_inside_polygons(bool clockwise, const Polygons& polygons, Point start, Point end, Point center_offset) {
  const Rect b = get_arc_bounds(clockwise, start, end, center_offset);
  const Point m = mid_sweep_point(clockwise, start, end, start + center_offset);
  const Point samples[] = {{b.x_min, b.y_min}, {b.x_max, b.y_min}, {b.x_max, b.y_max}, {b.x_min, b.y_max},
                           start,              end,                m};
  for (const Point& p : samples) {
    const bool held = std::any_of(polygons.begin(), polygons.end(),
                                  [&](const Polygon& g) { return polygon::is_point_in_polygon(g, p.x, p.y); });
    if (!held) return false;
  }
  return true;
}

bool does_arc_intersect_rect(bool clockwise, const Rect& rect, Point start, Point end, Point center) {
  const Rect b = get_arc_bounds(clockwise, start, end, center - start);
  if (rect.x_min > b.x_max || b.x_min > rect.x_max || rect.y_min > b.y_max || b.y_min > rect.y_max) return false;
  const Point offset = center - start;
  ArcSegments chords;
  // Here center is absolute, while the helper wants an offset from start. The tolerance is a tenth
  // of the radius, so precision follows the arc's size.
  linearize_arc_capped({end.x, end.y, 0.0}, {offset.x, offset.y, 0.0}, {0.0, 0.0, clockwise ? -1.0 : 1.0},
                       {start.x, start.y, 0.0}, 0.1 * distance(start, center), chords);
  return std::any_of(chords.begin(), chords.end(), [&](const ArcSegment& c) {
    return line::does_line_segment_intersect_rect(c.first.xy(), c.second.xy(), rect);
  });
}

bool does_arc_intersect_circle(bool clockwise, Point start, Point end, Point center, Point circle_center,
                               double circle_radius) {
  const double r = distance(start, center);
  const bool start_in = distance(start, circle_center) <= circle_radius;
  // An arc of almost no radius has no usable angles and is treated as its start point.
  if (r < 1e-9) return start_in;
  if (start_in || distance(end, circle_center) <= circle_radius) return true;
  const std::vector<Point> hits = get_circle_circle_intersections(center, r, circle_center, circle_radius);
  if (!hits.empty()) {
    const double a_s = normalize_angle(angle_about(start, center));
    const double a_e = normalize_angle(angle_about(end, center));
    // The hits lie on the full circle, so one counts only if its angle falls within the arc's
    // sweep.
    for (const Point& p : hits)
      if (is_angle_between(normalize_angle(angle_about(p, center)), a_s, a_e, clockwise)) return true;
  }
  return distance(mid_sweep_point(clockwise, start, end, center), circle_center) <= circle_radius;
}

bool is_arc_clockwise(const std::vector<Point>& points, Point center) {
  double sum = 0.0;
  // Sums the signed turns around center: from (1, 0) to (0, -1) about the origin adds -1, which is
  // clockwise. Fewer than two points sum to 0 and give false.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) sum += cross(points[i] - center, points[i + 1] - center);
  return sum < 0.0;
}

}  // namespace tolvik::geo::shape
