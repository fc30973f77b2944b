#include "geo/shape/arc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geo/shape/circle.hpp"
#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::shape {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double angle_about(Point p, Point c) { return std::atan2(p.y - c.y, p.x - c.x); }
double dist_sq(Point a, Point b) { return dot(a - b, a - b); }

// The arc in its own plane: everything the chord points need.
struct ArcFrame {
  bool planar = false;  // false: the arc degenerates to the chord (S, E)
  Point3 start, end, center, u, w;
  double r_s = 0.0, r_e = 0.0, theta = 0.0;
};

ArcFrame make_frame(Point3 end, Point3 center_offset, Point3 normal, Point3 start) {
  ArcFrame f;
  f.start = start;
  f.end = end;
  const double n_len = length(normal);
  if (n_len == 0.0) return f;
  const Point3 n = normal * (1.0 / n_len);
  if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || length(n) < 1e-30) return f;
  f.center = start + center_offset;
  const Point3 a = start - f.center;
  const Point3 a_in = a - dot(n, a) * n;
  f.r_s = length(a_in);
  if (f.r_s < 1e-9) return f;
  f.u = a_in * (1.0 / f.r_s);
  const Point3 nu = cross(n, f.u);
  f.w = nu * (1.0 / length(nu));
  const Point3 b = end - f.center;
  const Point3 b_in = b - dot(n, b) * n;
  f.r_e = length(b_in);
  double theta = std::atan2(dot(f.w, b_in), dot(f.u, b_in));
  if (std::abs(theta) < 1e-9) theta = kTwoPi;
  else if (theta < 0.0) theta += kTwoPi;
  f.theta = theta;
  f.planar = true;
  return f;
}

// Unclamped chord count; NaN when the input is not a number.
double raw_segment_count(const ArcFrame& f, double resolution) {
  return std::ceil(((f.r_s + f.r_e) / 2.0) * f.theta / resolution);
}

std::size_t clamp_count(double k, std::size_t cap) {
  if (!(k >= 2.0)) return 2;  // NaN too
  if (k >= static_cast<double>(cap)) return std::max<std::size_t>(cap, 2);
  return static_cast<std::size_t>(k);
}

Point3 point_at(const ArcFrame& f, std::size_t i, std::size_t k) {
  const double t = static_cast<double>(i) / static_cast<double>(k);
  const double phi = f.theta * t;
  const double r = f.r_s + (f.r_e - f.r_s) * t;
  const double rc = r * std::cos(phi), rs = r * std::sin(phi);
  return {f.center.x + rc * f.u.x + rs * f.w.x, f.center.y + rc * f.u.y + rs * f.w.y,
          f.start.z + t * (f.end.z - f.start.z)};
}

// Calls fn(index, a, b) for every chord until it returns true; returns whether one did.
template <class Fn>
bool for_each_chord(const ArcFrame& f, std::size_t k, Fn&& fn) {
  if (!f.planar) return fn(std::size_t{0}, f.start, f.end);
  Point3 prev = f.start;
  for (std::size_t i = 1; i <= k; ++i) {
    const Point3 p = point_at(f, i, k);
    if (fn(i - 1, prev, p)) return true;
    prev = p;
  }
  return false;
}

void emit(const ArcFrame& f, std::size_t k, ArcSegments& out) {
  out.clear();
  if (!f.planar) {
    out.emplace_back(f.start, f.end);
    return;
  }
  out.reserve(k);
  for_each_chord(f, k, [&](std::size_t, Point3 a, Point3 b) {
    out.emplace_back(a, b);
    return false;
  });
}

Point mid_sweep_point(bool clockwise, Point start, Point end, Point center) {
  const double r = distance(start, center);
  const double a_s = angle_about(start, center);
  const double s = get_arc_sweep(a_s, angle_about(end, center), clockwise);
  return center + r * Point{std::cos(a_s + s / 2.0), std::sin(a_s + s / 2.0)};
}

}  // namespace

double normalize_angle(double angle) { return std::fmod(std::fmod(angle, kTwoPi) + kTwoPi, kTwoPi); }

double get_arc_sweep(double start_angle, double end_angle, bool clockwise) {
  const double d = end_angle - start_angle;
  if (std::abs(d) < 1e-9) return clockwise ? -kTwoPi : kTwoPi;
  if (clockwise) return d > 1e-9 ? d - kTwoPi : d;
  return d < -1e-9 ? d + kTwoPi : d;
}

bool is_angle_between(double angle, double start, double end, bool clockwise) {
  const double a = normalize_angle(angle), s = normalize_angle(start), e = normalize_angle(end);
  if (!clockwise) return s <= e ? (s <= a && a <= e) : (a >= s || a <= e);
  return e <= s ? (e <= a && a <= s) : (a <= s || a >= e);
}

double get_polyline_turn_sign(const std::vector<Point>& points) {
  const std::size_t n = points.size();
  if (n < 3) return 1.0;
  const std::size_t m = n / 2;
  const double c = cross(points[m] - points[m - 1], points[m + 1] - points[m]);
  return c < 0.0 ? -1.0 : 1.0;
}

void linearize_arc(Point3 end, Point3 center_offset, Point3 normal, Point3 start, double resolution,
                   ArcSegments& out) {
  lib::require_positive(resolution, "resolution");
  const ArcFrame f = make_frame(end, center_offset, normal, start);
  std::size_t k = 1;
  if (f.planar) {
    const double raw = raw_segment_count(f, resolution);
    // A count that is not a number (NaN input) falls back to two chords below.
    if (!std::isnan(raw)) lib::require_count_at_most(raw, static_cast<double>(kMaxArcSegments), "arc segment count");
    k = clamp_count(raw, kMaxArcSegments);
  }
  emit(f, k, out);
}

void linearize_arc_capped(Point3 end, Point3 center_offset, Point3 normal, Point3 start, double resolution,
                          ArcSegments& out, std::size_t max_segments) {
  const ArcFrame f = make_frame(end, center_offset, normal, start);
  emit(f, f.planar ? clamp_count(raw_segment_count(f, resolution), max_segments) : 1, out);
}

Rect get_arc_bounds(bool clockwise, Point start, Point end, Point center_offset) {
  const Point c = start + center_offset;
  const double r = length(center_offset);
  Rect b{std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x), std::max(start.y, end.y)};
  const double a_s = normalize_angle(angle_about(start, c));
  const double a_e = normalize_angle(angle_about(end, c));
  constexpr double kPi = std::numbers::pi;
  if (is_angle_between(0.0, a_s, a_e, clockwise)) b.x_max = std::max(b.x_max, c.x + r);
  if (is_angle_between(kPi / 2.0, a_s, a_e, clockwise)) b.y_max = std::max(b.y_max, c.y + r);
  if (is_angle_between(kPi, a_s, a_e, clockwise)) b.x_min = std::min(b.x_min, c.x - r);
  if (is_angle_between(3.0 * kPi / 2.0, a_s, a_e, clockwise)) b.y_min = std::min(b.y_min, c.y - r);
  return b;
}

std::optional<ArcClosestPoint> get_arc_closest_point(Point3 end, Point3 center_offset, Point3 normal, Point3 start,
                                                     Point target) {
  const Point s = start.xy(), e = end.xy();
  const Point c = s + center_offset.xy();
  const double r_s = distance(s, c), r_e = distance(e, c);

  if (std::abs(r_s - r_e) > 1e-9) {
    // Spiral: nearest point on the 0.1 chords, evaluated in place (no chord
    // list) and capped like every linearisation.
    const ArcFrame f = make_frame(end, center_offset, normal, start);
    const std::size_t k = f.planar ? clamp_count(raw_segment_count(f, 0.1), kMaxArcSegments) : 1;
    double best_d = std::numeric_limits<double>::infinity();
    ArcClosestPoint best;
    for_each_chord(f, k, [&](std::size_t index, Point3 a3, Point3 b3) {
      const Point a = a3.xy(), d = b3.xy() - a;
      const double len_sq = dot(d, d);
      double t = len_sq < 1e-12 ? 0.0 : dot(target - a, d) / len_sq;
      t = std::min(std::max(t, 0.0), 1.0);
      const Point q = a + t * d;
      const double dq = dist_sq(target, q);
      if (dq < best_d) {
        best_d = dq;
        best = {q, (static_cast<double>(index) + t) / static_cast<double>(k), dq};
      }
      return false;
    });
    if (!(best_d < std::numeric_limits<double>::infinity())) return std::nullopt;
    return best;
  }

  if (r_s < 1e-9) return ArcClosestPoint{s, 0.0, dist_sq(target, s)};

  const Point v = target - c;
  const double v_len = length(v);
  const Point q = v_len < 1e-9 ? s : c + r_s * v * (1.0 / v_len);
  const double a_s = angle_about(s, c);
  double d_q = angle_about(q, c) - a_s;
  double d_e = angle_about(e, c) - a_s;
  bool on_arc;
  if (normal.z >= 0.0) {
    if (d_q < -1e-9) d_q += kTwoPi;
    if (d_e < -1e-9) d_e += kTwoPi;
    on_arc = -1e-9 <= d_q && d_q <= d_e + 1e-9;
  } else {
    if (d_q > 1e-9) d_q -= kTwoPi;
    if (d_e > 1e-9) d_e -= kTwoPi;
    on_arc = d_e - 1e-9 <= d_q && d_q <= 1e-9;
  }
  Point point;
  double t;
  if (on_arc) {
    point = q;
    t = std::abs(d_e) <= 1e-9 ? 0.0 : d_q / d_e;
  } else if (dist_sq(target, e) < dist_sq(target, s)) {
    point = e;
    t = 1.0;
  } else {
    point = s;
    t = 0.0;
  }
  t = std::min(std::max(t, 0.0), 1.0);
  return ArcClosestPoint{point, t, dist_sq(target, point)};
}

std::vector<Point> get_arc_through_point(Point t_start, Point t_end, Point t_mid, Point center, double radius) {
  const double a_s = angle_about(t_start, center);
  const double d_e = std::fmod(angle_about(t_end, center) - a_s + kTwoPi, kTwoPi);
  const double d_m = std::fmod(angle_about(t_mid, center) - a_s + kTwoPi, kTwoPi);
  const double sweep = d_m <= d_e ? d_e : d_e - kTwoPi;
  double kf = std::ceil(std::abs(sweep) * 4.0);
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
  out.push_back(t_end);
  return out;
}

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
  const ArcFrame f = make_frame({end.x, end.y, 0.0}, {offset.x, offset.y, 0.0}, {0.0, 0.0, clockwise ? -1.0 : 1.0},
                                {start.x, start.y, 0.0});
  const double resolution = 0.1 * distance(start, center);
  const std::size_t k = f.planar ? clamp_count(raw_segment_count(f, resolution), kMaxArcSegments) : 1;
  return for_each_chord(f, k, [&](std::size_t, Point3 a, Point3 b3) {
    return line::does_line_segment_intersect_rect(a.xy(), b3.xy(), rect);
  });
}

bool does_arc_intersect_circle(bool clockwise, Point start, Point end, Point center, Point circle_center,
                               double circle_radius) {
  const double r = distance(start, center);
  const bool start_in = distance(start, circle_center) <= circle_radius;
  if (r < 1e-9) return start_in;
  if (start_in || distance(end, circle_center) <= circle_radius) return true;
  const std::vector<Point> hits = get_circle_circle_intersections(center, r, circle_center, circle_radius);
  if (!hits.empty()) {
    const double a_s = normalize_angle(angle_about(start, center));
    const double a_e = normalize_angle(angle_about(end, center));
    for (const Point& p : hits)
      if (is_angle_between(normalize_angle(angle_about(p, center)), a_s, a_e, clockwise)) return true;
  }
  return distance(mid_sweep_point(clockwise, start, end, center), circle_center) <= circle_radius;
}

bool is_arc_clockwise(const std::vector<Point>& points, Point center) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) sum += cross(points[i] - center, points[i + 1] - center);
  return sum < 0.0;
}

}  // namespace tolvik::geo::shape
