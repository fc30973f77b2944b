/*
 * Provides chords, bounding boxes and nearest points for arcs and cubic Beziers. Arc linearisation
 * resolves the input into a ChordFrame, chooses a chord count and walks the chords; the
 * nearest-point search for spirals reuses that walk without storing them. Arc bounds and the
 * equal-radius search work with XY angles instead. The Bezier functions find where a derivative
 * vanishes and compare the curve there with its end points. Nothing is kept between calls: results
 * are returned or written to the caller's vector.
 */
#include "geo/curve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "lib/error.hpp"

namespace tolvik::geo {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double angle_about(Point p, Point c) { return std::atan2(p.y - c.y, p.x - c.x); }
double dist_sq(Point a, Point b) { return dot(a - b, a - b); }

// The arc in its own plane: everything the chord points need.
struct ChordFrame {
  bool planar = false;  // false: the arc degenerates to the chord (S, E)
  // In a planar frame u points from the centre to the start and w lies a quarter turn further
  // along the direction of travel.
  Point3 start, end, center, u, w;
  // Once planar is set, theta has been wrapped to a positive sweep of up to one full turn.
  double r_s = 0.0, r_e = 0.0, theta = 0.0;
};

// Each early return leaves planar false, which the chord walk reads as one straight chord from
// start to end. That covers a missing or unusable normal and a start lying on the axis.
ChordFrame make_frame(Point3 end, Point3 center_offset, Point3 normal, Point3 start) {
  ChordFrame f;
  f.start = start;
  f.end = end;
  const double n_len = length(normal);
  if (n_len == 0.0) return f;
  const Point3 n = normal * (1.0 / n_len);
  // Scaling an extremely short or long normal can overflow or collapse to zero, so the scaled
  // vector is tested as well as the length.
  if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || length(n) < 1e-30) return f;
  f.center = start + center_offset;
  const Point3 a = start - f.center;
  // Only the part perpendicular to the normal counts as radius; height is handled separately by
  // point_at.
  const Point3 a_in = a - dot(n, a) * n;
  f.r_s = length(a_in);
  if (f.r_s < 1e-9) return f;
  f.u = a_in * (1.0 / f.r_s);
  const Point3 nu = cross(n, f.u);
  f.w = nu * (1.0 / length(nu));
  const Point3 b = end - f.center;
  const Point3 b_in = b - dot(n, b) * n;
  f.r_e = length(b_in);
  // The end direction is measured from u towards w. An end a quarter turn behind the start gives
  // -pi/2, which wraps to 3*pi/2, and an end in the start's direction gives a full turn.
  double theta = std::atan2(dot(f.w, b_in), dot(f.u, b_in));
  if (std::abs(theta) < 1e-9) theta = kTwoPi;
  else if (theta < 0.0) theta += kTwoPi;
  f.theta = theta;
  f.planar = true;
  return f;
}

// Unclamped chord count; NaN when the input is not a number.
double raw_segment_count(const ChordFrame& f, double resolution) {
  // Mean radius times sweep approximates the arc length. Radii 1 and 3 over half a turn at
  // resolution 0.1 give 62.8, rounded up to 63.
  return std::ceil(((f.r_s + f.r_e) / 2.0) * f.theta / resolution);
}

// Both range tests come before the cast, because converting an out-of-range double to an integer
// is undefined. The floor of 2 wins even over a smaller cap.
std::size_t clamp_count(double k, std::size_t cap) {
  if (!(k >= 2.0)) return 2;  // NaN too
  if (k >= static_cast<double>(cap)) return std::max<std::size_t>(cap, 2);
  return static_cast<std::size_t>(k);
}

Point3 point_at(const ChordFrame& f, std::size_t i, std::size_t k) {
  const double t = static_cast<double>(i) / static_cast<double>(k);
  const double phi = f.theta * t;
  const double r = f.r_s + (f.r_e - f.r_s) * t;
  const double rc = r * std::cos(phi), rs = r * std::sin(phi);
  // Only x and y come from the frame. Height runs linearly from start to end, even when the arc's
  // plane is tilted.
  return {f.center.x + rc * f.u.x + rs * f.w.x, f.center.y + rc * f.u.y + rs * f.w.y,
          f.start.z + t * (f.end.z - f.start.z)};
}

// Calls fn(index, a, b) for every chord until it returns true; returns whether one did.
template <class Fn>
bool for_each_chord(const ChordFrame& f, std::size_t k, Fn&& fn) {
  // A degenerate arc makes exactly one call, whatever k is.
  if (!f.planar) return fn(std::size_t{0}, f.start, f.end);
  // Starting from the given point and reusing each computed one makes neighbouring chords share
  // identical end points.
  Point3 prev = f.start;
  for (std::size_t i = 1; i <= k; ++i) {
    const Point3 p = point_at(f, i, k);
    if (fn(i - 1, prev, p)) return true;
    prev = p;
  }
  return false;
}

void emit(const ChordFrame& f, std::size_t k, ArcSegments& out) {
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

}  // namespace

// fmod keeps the sign of its first argument, so a turn is added and the remainder taken again:
// -pi/2 becomes 3*pi/2.
double normalize_angle(double angle) { return std::fmod(std::fmod(angle, kTwoPi) + kTwoPi, kTwoPi); }

// Adds or subtracts at most one turn, so both angles should come from the same one-turn range.
// From 3*pi/2 to pi/2 the difference is -pi: clockwise keeps it, counter-clockwise returns +pi.
double get_arc_sweep(double start_angle, double end_angle, bool clockwise) {
  const double d = end_angle - start_angle;
  if (std::abs(d) < 1e-9) return clockwise ? -kTwoPi : kTwoPi;
  if (clockwise) return d > 1e-9 ? d - kTwoPi : d;
  return d < -1e-9 ? d + kTwoPi : d;
}

// When the range passes through angle zero the test becomes an either-or. Counter-clockwise from
// 350 to 10 degrees, an angle of 5 is accepted because it is below the end. Clockwise mirrors the
// comparisons, and there is no tolerance.
bool is_angle_between(double angle, double start, double end, bool clockwise) {
  const double a = normalize_angle(angle), s = normalize_angle(start), e = normalize_angle(end);
  if (!clockwise) return s <= e ? (s <= a && a <= e) : (a >= s || a <= e);
  return e <= s ? (e <= a && a <= s) : (a <= s || a >= e);
}

void linearize_arc(Point3 end, Point3 center_offset, Point3 normal, Point3 start, double resolution,
                   ArcSegments& out) {
  // Checked before the frame is built, so a bad resolution is rejected even for an arc that would
  // collapse to one chord.
  lib::require_positive(resolution, "resolution");
  const ChordFrame f = make_frame(end, center_offset, normal, start);
  std::size_t k = 1;
  if (f.planar) {
    const double raw = raw_segment_count(f, resolution);
    // A count that is not a number (NaN input) falls back to two chords below.
    if (!std::isnan(raw)) lib::require_count_at_most(raw, static_cast<double>(kMaxArcSegments), "arc segment count");
    // The upper limit has already been enforced, so this only raises small counts to 2 and turns
    // NaN into 2.
    k = clamp_count(raw, kMaxArcSegments);
  }
  emit(f, k, out);
}

void linearize_arc_capped(Point3 end, Point3 center_offset, Point3 normal, Point3 start, double resolution,
                          ArcSegments& out, std::size_t max_segments) {
  const ChordFrame f = make_frame(end, center_offset, normal, start);
  // Skips both checks of linearize_arc: an oversized count is cut to max_segments where the other
  // function would throw.
  emit(f, f.planar ? clamp_count(raw_segment_count(f, resolution), max_segments) : 1, out);
}

// Starts from the box of the two end points and widens a side only if the sweep crosses the
// matching axis direction. Counter-clockwise from (1, 0) to (-1, 0) about the origin crosses pi/2,
// so y_max becomes 1, but not 3*pi/2, so y_min stays 0.
Rect get_arc_bounds(bool clockwise, Point start, Point end, Point center_offset) {
  const Point c = start + center_offset;
  // This is the start radius; the end's own distance from the centre is not measured.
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

// Unequal XY radii take the chord search, and equal ones are solved directly by projecting onto
// the circle.
std::optional<ArcClosestPoint> get_arc_closest_point(Point3 end, Point3 center_offset, Point3 normal, Point3 start,
                                                     Point target) {
  const Point s = start.xy(), e = end.xy();
  const Point c = s + center_offset.xy();
  const double r_s = distance(s, c), r_e = distance(e, c);

  if (std::abs(r_s - r_e) > 1e-9) {
    // Spiral: nearest point on the 0.1 chords, evaluated in place (no chord
    // list) and capped like every linearisation.
    const ChordFrame f = make_frame(end, center_offset, normal, start);
    const std::size_t k = f.planar ? clamp_count(raw_segment_count(f, 0.1), kMaxArcSegments) : 1;
    // The strict comparison below keeps the first of equally near chords. A NaN distance never
    // wins, so a best value still infinite after the walk means there was no usable chord.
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
        // Converts the position within a chord to a fraction of the whole arc: halfway along chord
        // 3 of 10 gives (3 + 0.5) / 10 = 0.35.
        best = {q, (static_cast<double>(index) + t) / static_cast<double>(k), dq};
      }
      // Returning false keeps the walk going, since a later chord may be nearer.
      return false;
    });
    if (!(best_d < std::numeric_limits<double>::infinity())) return std::nullopt;
    return best;
  }

  if (r_s < 1e-9) return ArcClosestPoint{s, 0.0, dist_sq(target, s)};

  const Point v = target - c;
  const double v_len = length(v);
  // The nearest point of the full circle lies on the ray from the centre through the target. A
  // target at the centre is equally far from the whole circle, so the start is used.
  const Point q = v_len < 1e-9 ? s : c + r_s * v * (1.0 / v_len);
  const double a_s = angle_about(s, c);
  // Angles are taken relative to the start and shifted to the sign of the turning direction. With
  // a start at 170 degrees and an end at -170, the end's -340 becomes 20; a target at 180 gives
  // 10, so it lies on the arc at t = 0.5.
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
    // Both differences carry the same sign, so the quotient is positive for clockwise arcs too. A
    // sweep near zero cannot be divided by and yields 0.
    t = std::abs(d_e) <= 1e-9 ? 0.0 : d_q / d_e;
  } else if (dist_sq(target, e) < dist_sq(target, s)) {
    point = e;
    t = 1.0;
  } else {
    point = s;
    t = 0.0;
  }
  // The angular tolerance can let t slip just outside [0, 1].
  t = std::min(std::max(t, 0.0), 1.0);
  return ArcClosestPoint{point, t, dist_sq(target, point)};
}

}  // namespace tolvik::geo

namespace tolvik::geo::bezier {

namespace {

double length_sq(Point p) { return p.x * p.x + p.y * p.y; }

}  // namespace

std::vector<Segment3> linearize_bezier(Point3 p0, Point3 p1, Point3 p2, Point3 p3, std::size_t num_steps) {
  // Checked ahead of reserve, so an excessive count is refused before memory is requested.
  lib::require_count_at_most(static_cast<double>(num_steps), static_cast<double>(kMaxLinearizeSteps),
                             "num_steps");
  std::vector<Segment3> out;
  out.reserve(num_steps);
  const double n = static_cast<double>(num_steps);
  for (std::size_t i = 0; i < num_steps; ++i) {
    double t0 = static_cast<double>(i) / n;
    // This equals the next pass's t0 exactly, so consecutive segments meet without gaps. Zero
    // steps give an empty list.
    double t1 = static_cast<double>(i + 1) / n;
    out.emplace_back(point_at(p0, p1, p2, p3, t0), point_at(p0, p1, p2, p3, t1));
  }
  return out;
}

// Solves A*t^2 + B*t + C = 0, the derivative divided by 3, and appends the curve's value at each
// root strictly inside (0, 1). For 0, 1, 1, 0 the quadratic term vanishes, B = -2 and C = 1, so t
// = 0.5 and 0.75 is appended. The caller supplies the end values.
void _add_axis_extrema(std::vector<double>& values, double a, double b, double c, double d) {
  double A = -a + 3.0 * b - 3.0 * c + d;
  double B = 2.0 * (a - 2.0 * b + c);
  double C = b - a;
  double roots[2];
  int count = 0;
  if (std::abs(A) < 1e-12) {
    if (std::abs(B) < 1e-12) return;
    roots[count++] = -C / B;
  } else {
    double disc = B * B - 4.0 * A * C;
    // With no real root the coordinate is monotonic and the end points already bound it.
    if (disc < 0.0) return;
    double r = std::sqrt(disc);
    roots[count++] = (-r - B) / (2.0 * A);
    roots[count++] = (r - B) / (2.0 * A);
  }
  for (int i = 0; i < count; ++i)
    if (roots[i] > 0.0 && roots[i] < 1.0) values.push_back(bernstein(a, b, c, d, roots[i]));
}

Rect get_bezier_bounds(Point p0, Point p1, Point p2, Point p3) {
  std::vector<double> xs{p0.x, p3.x};
  std::vector<double> ys{p0.y, p3.y};
  _add_axis_extrema(xs, p0.x, p1.x, p2.x, p3.x);
  _add_axis_extrema(ys, p0.y, p1.y, p2.y, p3.y);
  const double inf = std::numeric_limits<double>::infinity();
  // fmin and fmax pass over NaN values, so an axis with nothing but NaN keeps this inverted,
  // infinite range.
  Rect r{inf, inf, -inf, -inf};
  for (double x : xs) {
    r.x_min = std::fmin(r.x_min, x);
    r.x_max = std::fmax(r.x_max, x);
  }
  for (double y : ys) {
    r.y_min = std::fmin(r.y_min, y);
    r.y_max = std::fmax(r.y_max, y);
  }
  return r;
}

// Handles each index as a separate one-dimensional curve: begin with the two end values, then
// widen by the value at each interior turning point. Empty input gives two empty vectors.
std::pair<std::vector<double>, std::vector<double>> compute_cubic_bezier_bounds_1d(std::span<const double> p0s,
                                                                                   std::span<const double> p1s,
                                                                                   std::span<const double> p2s,
                                                                                   std::span<const double> p3s) {
  const std::size_t n = p0s.size();
  if (p1s.size() != n || p2s.size() != n || p3s.size() != n)
    throw lib::ValueError("p0s, p1s, p2s and p3s must have the same length");
  std::vector<double> mins(n), maxs(n);
  for (std::size_t i = 0; i < n; ++i) {
    double q0 = p0s[i], q1 = p1s[i], q2 = p2s[i], q3 = p3s[i];
    double lo = std::fmin(q0, q3), hi = std::fmax(q0, q3);
    // These are the coefficients of the full derivative, without dividing by 3.
    double A = 3.0 * (3.0 * q1 - q0 - 3.0 * q2 + q3);
    double B = 6.0 * (q0 - 2.0 * q1 + q2);
    double C = 3.0 * (q1 - q0);
    double roots[2];
    int count = 0;
    if (std::abs(A) <= 1e-9) {
      // If both leading coefficients are negligible the derivative is nearly constant, and the end
      // values stand alone.
      if (std::abs(B) > 1e-9) roots[count++] = -C / B;
    } else {
      double D = C * A * (-4.0) + B * B;
      if (D >= 0.0) {
        double r = std::sqrt(D);
        double t1 = (-B - r) / (2.0 * A), t2 = (r - B) / (2.0 * A);
        if (t2 < t1) std::swap(t1, t2);
        roots[count++] = t1;
        roots[count++] = t2;
      }
    }
    for (int k = 0; k < count; ++k) {
      double t = roots[k];
      if (t > 0.0 && t < 1.0) {
        double v = bernstein(q0, q1, q2, q3, t);
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
      }
    }
    mins[i] = lo;
    maxs[i] = hi;
  }
  return {std::move(mins), std::move(maxs)};
}

// At an interior nearest point the vector from P to the curve is perpendicular to the tangent. The
// product of the two is a quintic in t, whose roots are compared with both end points.
ClosestPoint get_bezier_closest_point(Point start, Point control1, Point control2, Point end, double x, double y) {
  const Point P{x, y};
  // Power-basis form of the curve relative to P: a*t^3 + b*t^2 + c*t + d.
  const Point a = (-1.0) * start + 3.0 * control1 - 3.0 * control2 + end;
  const Point b = 3.0 * start - 6.0 * control1 + 3.0 * control2;
  const Point c = 3.0 * (control1 - start);
  const Point d = start - P;
  const double c5 = 3.0 * dot(a, a), c4 = 5.0 * dot(a, b), c3 = 4.0 * dot(a, c) + 2.0 * dot(b, b),
               c2 = 3.0 * dot(b, c) + 3.0 * dot(a, d), c1 = dot(c, c) + 2.0 * dot(b, d), c0 = dot(c, d);
  auto f = [&](double t) { return ((((c5 * t + c4) * t + c3) * t + c2) * t + c1) * t + c0; };

  // Each of the 64 scan intervals adds at most one root, so the array cannot overflow.
  double roots[64];
  int nroots = 0;
  // When these coefficients are all negligible the quintic is practically constant, so only the
  // end points are compared.
  if (std::abs(c5) > 1e-14 || std::abs(c4) > 1e-14 || std::abs(c3) > 1e-14 || std::abs(c2) > 1e-14 ||
      std::abs(c1) > 1e-14) {
    double prev_t = 0.0, prev_f = f(0.0);
    for (int k = 1; k <= 64; ++k) {
      double tk = k / 64.0, fk = f(tk);
      // A sign change brackets a root. Zero counts as non-negative, so a root falling exactly on a
      // sample can still be bracketed.
      if ((prev_f < 0.0) != (fk < 0.0)) {
        double lo = prev_t, hi = tk, flo = prev_f;
        // Bisection keeps the sign change between lo and hi, halving an interval of 1/64 sixty
        // times.
        for (int it = 0; it < 60; ++it) {
          double mid = 0.5 * (lo + hi);
          double fm = f(mid);
          if ((fm < 0.0) == (flo < 0.0)) {
            lo = mid;
            flo = fm;
          } else {
            hi = mid;
          }
        }
        double root = 0.5 * (lo + hi);
        bool dup = false;
        for (int r = 0; r < nroots; ++r)
          if (std::abs(roots[r] - root) <= 1e-9) dup = true;
        if (!dup) roots[nroots++] = root;
      }
      prev_t = tk;
      prev_f = fk;
    }
  }
  // The ends are candidates in their own right because the distance can be smallest there without
  // the derivative being zero. Strict comparisons let the start win ties.
  double best_t = 0.0, best = length_sq(start - P);
  for (int r = 0; r < nroots; ++r) {
    double t = std::clamp(roots[r], 0.0, 1.0);
    double d2 = length_sq(point_at(start, control1, control2, end, t) - P);
    if (d2 < best) {
      best = d2;
      best_t = t;
    }
  }
  double d_end = length_sq(end - P);
  if (d_end < best) {
    best = d_end;
    best_t = 1.0;
  }
  return {point_at(start, control1, control2, end, best_t), best_t, best};
}

}  // namespace tolvik::geo::bezier
