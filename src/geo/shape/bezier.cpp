/*
 * Measures, flattens, splits, clips and fits cubic curves given by four control points. Clipping
 * is a chain: one cubic equation per rectangle side gives crossing parameters, these cut the curve
 * into spans, and split_bezier extracts the spans whose middle lies inside. There are two
 * flatteners, a recursive one for Point3 and one with its own stack for Point; both halve the
 * curve until its inner control points are close enough to the chord or a depth limit is reached.
 * Nothing is kept between calls, and tolerances named _sq are squared distances.
 */
#include "geo/shape/bezier.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::shape::bezier {

namespace {

Point lerp(Point u, Point v, double s) { return {u.x * (1.0 - s) + v.x * s, u.y * (1.0 - s) + v.y * s}; }

double length_sq(Point p) { return p.x * p.x + p.y * p.y; }

// Converting an out-of-range double to an integer is undefined, so the range is checked first. NaN
// and negative values fail v > 0.0 and give 0; infinity gives the maximum.
std::size_t saturating_count(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v);
}

// std::pow returns NaN for a negative base with a fractional exponent, so the root is taken of the
// magnitude and the sign put back.
double signed_cbrt(double x) { return std::copysign(std::pow(std::abs(x), 1.0 / 3.0), x); }

// Real roots of D1 t^3 + C1 t^2 + B1 t + c0 = 0 with the degenerate-order thresholds.
void cubic_roots(double D1, double C1, double B1, double c0, std::vector<double>& roots) {
  roots.clear();
  // A leading coefficient near zero would blow up the divisions below, so the equation drops to a
  // quadratic, then to a linear one. If all three coefficients vanish the coordinate is constant
  // and no root is reported, even when the curve runs along the line.
  if (std::abs(D1) < 1e-12) {
    if (std::abs(C1) < 1e-12) {
      if (std::abs(B1) >= 1e-12) roots.push_back(-c0 / B1);
      return;
    }
    double disc = B1 * B1 - 4.0 * C1 * c0;
    if (disc < 0.0) return;
    double r = std::sqrt(disc);
    // The order is not ascending and a double root appears twice; the caller removes duplicates
    // and sorts.
    roots.push_back((-B1 + r) / (2.0 * C1));
    roots.push_back((-B1 - r) / (2.0 * C1));
    return;
  }
  double a = C1 / D1, b = B1 / D1, c = c0 / D1;
  // Substituting t = x - a/3 removes the square term, and the sign of H then tells one real root
  // from three. For t^3 - t = 0, Q = -1/3 and R = 0, so H = -1/27 and the cosine form below gives
  // 1, -1 and 0.
  double Q = (3.0 * b - a * a) / 9.0;
  double R = (9.0 * a * b - 27.0 * c - 2.0 * a * a * a) / 54.0;
  double H = R * R + Q * Q * Q;
  if (H > -1e-12) {
    double s = std::sqrt(std::max(H, 0.0));
    roots.push_back(signed_cbrt(R + s) + signed_cbrt(R - s) - a / 3.0);
    return;
  }
  // Here H is clearly negative, which forces Q below zero, so both square roots are real and the
  // division is defined. The clamp keeps rounding from pushing acos out of its domain.
  double theta = std::acos(std::clamp(R / std::sqrt(-Q * Q * Q), -1.0, 1.0));
  double m = 2.0 * std::sqrt(-Q);
  const double pi = 3.14159265358979323846;
  roots.push_back(m * std::cos(theta / 3.0) - a / 3.0);
  roots.push_back(m * std::cos((theta + 2.0 * pi) / 3.0) - a / 3.0);
  roots.push_back(m * std::cos((theta + 4.0 * pi) / 3.0) - a / 3.0);
}

}  // namespace

// Returns the larger squared distance of b and c from the line through a and d, as |offset x v|^2
// / |v|^2. With a = (0,0,0), d = (4,0,0) and b = (1,2,0) the cross product squared is 64, and 64 /
// 16 = 4, a distance of 2. A chord too short to give a direction is replaced by distances from a.
double get_bezier_flatness_sq(Point3 a, Point3 b, Point3 c, Point3 d) {
  Point3 v = d - a;
  double l2 = dot(v, v);
  if (l2 < 1e-9) return std::fmax(dot(b - a, b - a), dot(c - a, c - a));
  Point3 cb = cross(b - a, v);
  Point3 cc = cross(c - a, v);
  return std::fmax(dot(cb, cb) / l2, dot(cc, cc) / l2);
}

// Appends end points only, so the caller must have put p0 into out. Starting from depth 0, halving
// stops at depth 10, which limits the result to 1024 chords.
void flatten_bezier(Point3 p0, Point3 p1, Point3 p2, Point3 p3, double tolerance_sq, unsigned depth,
                    std::vector<Point3>& out) {
  // Depth bounds the recursion whatever the tolerance, NaN included.
  if (depth > 9 || tolerance_sq >= get_bezier_flatness_sq(p0, p1, p2, p3)) {
    out.push_back(p3);
    return;
  }
  Point3 m01 = (p0 + p1) * 0.5, m12 = (p1 + p2) * 0.5, m23 = (p2 + p3) * 0.5;
  Point3 m012 = (m01 + m12) * 0.5, m123 = (m12 + m23) * 0.5;
  Point3 mid = (m012 + m123) * 0.5;
  // The left half must go first, because the points are appended in curve order.
  flatten_bezier(p0, m01, m012, mid, tolerance_sq, depth + 1, out);
  flatten_bezier(mid, m123, m23, p3, tolerance_sq, depth + 1, out);
}

std::vector<Point3> linearize_bezier_segment(Point3 p0, Point3 p1, Point3 p2, Point3 p3,
                                             std::optional<double> tolerance) {
  // Squaring discards the sign of the tolerance; the default corresponds to a distance of 0.01.
  double tol_sq = tolerance ? *tolerance * *tolerance : 1e-4;
  std::vector<Point3> out;
  out.reserve(16);
  out.push_back(p0);
  flatten_bezier(p0, p1, p2, p3, tol_sq, 0, out);
  return out;
}

double get_bezier_length(Point p0, Point c1, Point c2, Point p1) {
  // The control polygon is never shorter than the curve, so l / 0.1 steps keep the average chord
  // at or below 0.1 until the cap applies. For l = 2.45 that is 25 steps. A NaN length counts as 0
  // and leaves the minimum of 2.
  double l = distance(c1, p0) + distance(c2, c1) + distance(p1, c2);
  std::size_t n = std::max<std::size_t>(2, saturating_count(std::ceil(l / 0.1)));
  n = std::min(n, kMaxLengthSteps);
  double total = 0.0;
  Point prev = p0;
  const double nd = static_cast<double>(n);
  for (std::size_t i = 1; i <= n; ++i) {
    Point cur = point_at(p0, c1, c2, p1, static_cast<double>(i) / nd);
    total += distance(cur, prev);
    prev = cur;
  }
  return total;
}

bool is_bezier_inside_polygons(Point p0, Point p1, Point p2, Point p3, const Polygons& polygons) {
  Rect r = get_bezier_bounds(p0, p1, p2, p3);
  // The weights are the Bernstein values at t = 0.5. Different samples may lie in different
  // polygons, and an empty polygon list gives false at the first sample.
  Point mid{0.125 * p0.x + 0.375 * p1.x + 0.375 * p2.x + 0.125 * p3.x,
            0.125 * p0.y + 0.375 * p1.y + 0.375 * p2.y + 0.125 * p3.y};
  const Point samples[7] = {{r.x_min, r.y_min}, {r.x_max, r.y_min}, {r.x_max, r.y_max}, {r.x_min, r.y_max},
                            p0, p3, mid};
  for (const Point& s : samples) {
    bool in_any = false;
    for (const Polygon& poly : polygons) {
      if (polygon::is_point_in_polygon(poly, s.x, s.y)) {
        in_any = true;
        break;
      }
    }
    if (!in_any) return false;
  }
  return true;
}

std::vector<double> get_bezier_rect_intersections(Point p0, Point p1, Point p2, Point p3, const Rect& rect) {
  std::vector<double> ts;
  std::vector<double> roots;
  roots.reserve(3);
  auto append_unique = [&](double v) {
    if (std::find(ts.begin(), ts.end(), v) == ts.end()) ts.push_back(v);
  };
  struct Edge {
    bool x_axis;
    double e;
  };
  const Edge edges[4] = {{true, rect.x_min}, {true, rect.x_max}, {false, rect.y_min}, {false, rect.y_max}};
  for (const Edge& edge : edges) {
    double q0 = edge.x_axis ? p0.x : p0.y, q1 = edge.x_axis ? p1.x : p1.y, q2 = edge.x_axis ? p2.x : p2.y,
           q3 = edge.x_axis ? p3.x : p3.y;
    // Rewrites one coordinate in powers of t and shifts it so that a root is a crossing of the
    // side's line. Values 0, 1, 2, 3 give B1 = 3 and C1 = D1 = 0; against an edge at 1.5 the root
    // is t = 0.5.
    double B1 = 3.0 * (q1 - q0);
    double C1 = 3.0 * (q2 - q1) - B1;
    double D1 = q3 - q0 - B1 - C1;
    double c0 = q0 - edge.e;
    cubic_roots(D1, C1, B1, c0, roots);
    double other_min = edge.x_axis ? rect.y_min : rect.x_min;
    double other_max = edge.x_axis ? rect.y_max : rect.x_max;
    for (double t : roots) {
      // The negated test also drops NaN. Roots just outside the range are kept and clamped, so a
      // crossing at an end of the curve is not lost to rounding.
      if (!(t >= -1e-9 && t <= 1.000000001)) continue;
      t = std::clamp(t, 0.0, 1.0);
      Point b = point_at(p0, p1, p2, p3, t);
      double other = edge.x_axis ? b.y : b.x;
      // The root belongs to the infinite line; this keeps it only if the point lies on the side
      // itself.
      if (!(other >= other_min - 1e-9 && other <= other_max + 1e-9)) continue;
      // A corner is found through two sides with slightly different t. Rounding to 12 decimals
      // lets the exact comparison in append_unique merge them.
      append_unique(std::round(t * 1e12) / 1e12);
    }
  }
  // Both ends are added whether or not they are crossings, because clip_bezier_with_rect needs
  // spans that cover the whole curve.
  append_unique(0.0);
  append_unique(1.0);
  std::stable_sort(ts.begin(), ts.end(), [](double u, double v) { return u < v; });
  return ts;
}

std::pair<Cubic, Cubic> split_bezier(Point p0, Point p1, Point p2, Point p3, double t) {
  Point a = lerp(p0, p1, t), e = lerp(p1, p2, t), d = lerp(p2, p3, t);
  Point b = lerp(a, e, t), c = lerp(e, d, t);
  Point m = lerp(b, c, t);
  return {Cubic{p0, a, b, m}, Cubic{m, c, d, p3}};
}

std::vector<Cubic> clip_bezier_with_rect(Point p0, Point p1, Point p2, Point p3, const Rect& rect) {
  std::vector<double> ts = get_bezier_rect_intersections(p0, p1, p2, p3, rect);
  std::vector<Cubic> pieces;
  for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
    double t0 = ts[i], t1 = ts[i + 1];
    if (std::abs(t1 - t0) < 1e-12) continue;
    // The span ends at neighbouring crossings, so its middle stands for all of it when deciding
    // inside or outside.
    Point m = point_at(p0, p1, p2, p3, (t0 + t1) / 2.0);
    if (!(m.x >= rect.x_min - 1e-9 && m.x <= rect.x_max + 1e-9 && m.y >= rect.y_min - 1e-9 &&
          m.y <= rect.y_max + 1e-9))
      continue;
    const bool to_end = std::abs(t1 - 1.0) < 1e-12;
    if (t0 < 1e-12) {
      pieces.push_back(to_end ? Cubic{p0, p1, p2, p3} : split_bezier(p0, p1, p2, p3, t1).first);
    } else {
      Cubic right = split_bezier(p0, p1, p2, p3, t0).second;
      if (to_end) {
        pieces.push_back(right);
      } else {
        // The right piece has its own parameter from 0 to 1, so t1 is rescaled: t0 = 0.25 and t1 =
        // 0.5 give 0.25 / 0.75 = 1/3.
        double tp = (t1 - t0) / (1.0 - t0);
        pieces.push_back(split_bezier(right.p0, right.p1, right.p2, right.p3, tp).first);
      }
    }
  }
  return pieces;
}

Point convert_cubic_bezier_to_quadratic(Point p0, Point p1, Point p2, Point p3) {
  // Averages the two estimates (3 p1 - p0) / 2 and (3 p2 - p3) / 2, which agree when the cubic is
  // a quadratic raised in degree.
  return (3.0 * p1 + 3.0 * p2 - p0 - p3) * 0.25;
}

bool is_bezier_flat(Point p0, Point p1, Point p2, Point p3, double tolerance_sq) {
  Point v = p3 - p0;
  double l2 = length_sq(v);
  if (l2 < 1e-9) return length_sq(p1 - p0) <= tolerance_sq && length_sq(p2 - p0) <= tolerance_sq;
  double c1 = cross(p1 - p0, v), c2 = cross(p2 - p0, v);
  return c1 * c1 / l2 <= tolerance_sq && c2 * c2 / l2 <= tolerance_sq;
}

std::vector<Point> linearize_bezier_adaptive(Point p0, Point p1, Point p2, Point p3, double tolerance_sq,
                                             unsigned max_subdivisions) {
  lib::require_count_at_most(max_subdivisions, kMaxAdaptiveSubdivisions, "max_subdivisions");
  struct Entry {
    Point q0, q1, q2, q3;
    unsigned depth;
  };
  std::vector<Point> out{p0};
  std::vector<Entry> stack;
  // Each halving replaces the top entry and adds one, and the left half is finished first, so the
  // stack never holds more than max_subdivisions + 1 entries.
  stack.reserve(max_subdivisions + 1);
  stack.push_back({p0, p1, p2, p3, 0});
  auto half = [](Point u, Point v) { return u * 0.5 + v * 0.5; };
  while (!stack.empty()) {
    Entry e = stack.back();
    if (e.depth < max_subdivisions && !is_bezier_flat(e.q0, e.q1, e.q2, e.q3, tolerance_sq)) {
      Point m01 = half(e.q0, e.q1), m12 = half(e.q1, e.q2), m23 = half(e.q2, e.q3);
      Point m012 = half(m01, m12), m123 = half(m12, m23);
      Point mid = half(m012, m123);
      // The right half takes the parent's place and the left goes on top, so points come out from
      // p0 to p3. This overwrites the parent, which is why e is a copy.
      stack.back() = {mid, m123, m23, e.q3, e.depth + 1};
      stack.push_back({e.q0, m01, m012, mid, e.depth + 1});
    } else {
      stack.pop_back();
      out.push_back(e.q3);
    }
  }
  return out;
}

// The caller supplies norm_sq as dot(v, v), and it must not be zero.
double get_perpendicular_dist_sq(Point3 pt, Point3 origin, Point3 v, double norm_sq) {
  Point3 c = cross(pt - origin, v);
  return dot(c, c) / norm_sq;
}

// Keeps the end points and finds the two inner control points by least squares, giving each point
// a parameter equal to its share of the path length.
std::optional<Cubic> fit_cubic_bezier(const std::vector<Point>& points) {
  const std::size_t n = points.size();
  if (n < 2) return std::nullopt;
  const Point P0 = points[0], P3 = points[n - 1];
  if (n == 2) return Cubic{P0, P0, P3, P3};
  std::vector<double> u(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) u[i] = u[i - 1] + distance(points[i], points[i - 1]);
  const double total = u[n - 1];
  // Coinciding points have no path length to divide by.
  if (total < 1e-12) return Cubic{P0, P0, P3, P3};
  for (double& v : u) v /= total;
  double A11 = 0.0, A12 = 0.0, A22 = 0.0;
  Point X1{}, X2{};
  for (std::size_t i = 0; i < n; ++i) {
    double t = u[i], s = 1.0 - t;
    double b1 = 3.0 * s * s * t, b2 = 3.0 * s * t * t;
    // What remains after the fixed ends are subtracted must be explained by the two inner control
    // points; the sums form a 2 by 2 system solved below by Cramer's rule.
    Point R = points[i] - s * s * s * P0 - t * t * t * P3;
    A11 += b1 * b1;
    A12 += b1 * b2;
    A22 += b2 * b2;
    X1 = X1 + b1 * R;
    X2 = X2 + b2 * R;
  }
  double det = A11 * A22 - A12 * A12;
  if (std::abs(det) < 1e-18) return Cubic{P0, lerp(P0, P3, 1.0 / 3.0), lerp(P0, P3, 2.0 / 3.0), P3};
  double k = 1.0 / det;
  return Cubic{P0, (A22 * X1 - A12 * X2) * k, (A11 * X2 - A12 * X1) * k, P3};
}

// Tries 201 parameters and, at each, a centre on either side along the normal. Such a circle
// touches the curve by construction, so the error measures only how far it misses passing through
// point. On a tie the smaller t wins.
std::optional<TangentCircle> nearest_tangent_circle_on_bezier(Point point, const Cubic& bz, double radius) {
  double best_err = DBL_MAX;
  TangentCircle best{};
  for (int k = 0; k <= 200; ++k) {
    double t = k / 200.0, s = 1.0 - t;
    Point dv = 3.0 * s * s * (bz.p1 - bz.p0) + 6.0 * s * t * (bz.p2 - bz.p1) + 3.0 * t * t * (bz.p3 - bz.p2);
    double len = length(dv);
    // A vanishing derivative gives no normal direction.
    if (len < 1e-12) continue;
    Point K = point_at(bz.p0, bz.p1, bz.p2, bz.p3, t);
    Point L = Point{-dv.y, dv.x} * (radius / len);
    for (Point centre : {K + L, K - L}) {
      double err = std::abs(distance(centre, point) - radius);
      if (err < best_err) {
        best_err = err;
        best = {centre, K, t};
      }
    }
  }
  // The best sample may still be far off: with radius 10 the miss must be below 3. A zero or
  // negative radius can never pass.
  if (best_err < 0.3 * radius) return best;
  return std::nullopt;
}

}  // namespace tolvik::geo::shape::bezier
