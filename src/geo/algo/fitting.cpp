/*
 * Turns chains of points back into line and arc commands. fit_curves gathers consecutive commands
 * into a run, simplifies it and hands it to fit_points_recursive at each Move, kept curve or end
 * of input. That function works through a stack of spans: fit_span tries a line, then an arc, and
 * otherwise names the index to split at. Arc centres are moved onto the bisector of the span's
 * ends before they are judged, so start and end lie at the same radius. Neighbouring spans share
 * their split point, which keeps the fitted commands connected.
 */
#include "geo/algo/fitting.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <stdexcept>
#include <utility>

#include "geo/algo/linearize.hpp"
#include "geo/algo/simplify.hpp"
#include "geo/shape/arc.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo {

namespace {

using Span = std::span<const Point3>;

constexpr double kPi = std::numbers::pi;
// 2*pi - 0.001: a fitted arc never closes on itself.
constexpr double kMaxTraversal = 6.282185307179586;
constexpr double kCoincident = 0.01;

// Clamping t to 0..1 measures to the nearer end when p lies beyond the segment. A segment of zero
// length is treated as the point a.
double distance_to_segment(Point p, Point a, Point b) {
  const Point v = b - a;
  const double vv = dot(v, v);
  const double t = vv > 0.0 ? std::clamp(dot(p - a, v) / vv, 0.0, 1.0) : 0.0;
  return distance(p, a + v * t);
}

// Divides by the length of a-b, so the two points must differ. near_chord deals with coincident
// ends before it calls this.
double point_line_distance(Point p, Point a, Point b) {
  const Point v = b - a;
  return std::abs(cross(p - a, v)) / length(v);
}

// Inner points within `tol` of the chord; for a closed run (ends within
// 1e-9), all points closer than (or, unless `strict_closed`, at) `tol` to the first.
bool near_chord(Span pts, double tol, bool strict_closed) {
  const Point first = pts.front().xy(), last = pts.back().xy();
  if (distance(first, last) <= 1e-9) {
    return std::all_of(pts.begin(), pts.end(), [&](const Point3& p) {
      const double d = distance(p.xy(), first);
      return strict_closed ? d < tol : d <= tol;
    });
  }
  return std::all_of(pts.begin() + 1, pts.end() - 1,
                     [&](const Point3& p) { return point_line_distance(p.xy(), first, last) <= tol; });
}

// Minimises the sum of (x^2 + y^2 - 2ax - 2by - c)^2, which is linear in a, b and c, where c = r^2
// - a^2 - b^2. The sums below are the normal equations, solved by Cramer's rule. For (1, 0), (0,
// 1) and (-1, 0) the determinant is 64, a = b = 0 and c = 1, so the radius is 1.
std::optional<CircleFit> circle_fit(Span pts) {
  const std::size_t n = pts.size();
  if (n <= 2 || near_chord(pts, kCoincident, false)) return std::nullopt;
  double sxx = 0, sxy = 0, syy = 0, sx = 0, sy = 0, sxz = 0, syz = 0, sz = 0;
  for (const Point3& p : pts) {
    const double z = p.x * p.x + p.y * p.y;
    sxx += 4 * p.x * p.x;
    sxy += 4 * p.x * p.y;
    syy += 4 * p.y * p.y;
    sx += 2 * p.x;
    sy += 2 * p.y;
    sxz += 2 * p.x * z;
    syz += 2 * p.y * z;
    sz += z;
  }
  const double nn = static_cast<double>(n);
  auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const double det = det3(sxx, sxy, sx, sxy, syy, sy, sx, sy, nn);
  if (std::abs(det) < 1e-15) return std::nullopt;
  const double a = det3(sxz, sxy, sx, syz, syy, sy, sz, sy, nn) / det;
  const double b = det3(sxx, sxz, sx, sxy, syz, sy, sx, sz, nn) / det;
  const double c = det3(sxx, sxy, sxz, sxy, syy, syz, sx, sy, sz) / det;
  const double r2 = c + a * a + b * b;
  // Written as a negated comparison so that a NaN is turned down too, before the square root.
  if (!(r2 >= 1e-10)) return std::nullopt;
  CircleFit f{{a, b}, std::sqrt(r2), 0.0};
  // The error is measured afterwards as a true radial distance; it is not the quantity the fit
  // minimises.
  for (const Point3& p : pts) f.error = std::max(f.error, std::abs(distance(p.xy(), f.centre) - f.radius));
  return f;
}

// Adds signed angle steps, each brought into (-pi, pi], so crossing the atan2 seam does no harm:
// from 170 to -170 degrees the raw step of -340 becomes 20. Steps back cancel steps forward, and
// only the net turn is returned.
double traversal(Span pts, Point c) {
  if (pts.size() < 2) return 0.0;
  double sum = 0.0;
  double prev = std::atan2(pts[0].y - c.y, pts[0].x - c.x);
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const double a = std::atan2(pts[i].y - c.y, pts[i].x - c.x);
    double d = a - prev;
    if (d > kPi) {
      d -= 2 * kPi;
    } else if (d <= -kPi) {
      d += 2 * kPi;
    }
    sum += d;
    prev = a;
  }
  return std::abs(sum);
}

double arc_deviation(Span pts, Point c, double r) {
  double worst = 0.0;
  auto take = [&](double v) {
    if (v > worst) worst = v;  // NaN never wins
  };
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const Point p = pts[i].xy(), q = pts[i + 1].xy();
    const double dp = distance(p, c), dq = distance(q, c);
    const double chord = distance(p, q);
    // Coincident points span no arc, so only their radial offset counts.
    if (chord < 1e-9) {
      take(std::abs(dp - r));
      continue;
    }
    take(std::max(std::abs(dp - r), std::abs(dq - r)));
    // The bulge of the circle over a piece is r (1 - cos(phi / 2)), with phi the angle between its
    // ends seen from the centre: for r = 10 and 60 degrees, about 1.34. A point at the centre has
    // no direction, and the division by dp * dq would fail.
    if (chord <= 2 * r && dp >= 1e-9 && dq >= 1e-9) {
      const double phi = std::acos(std::clamp(dot(p - c, q - c) / (dp * dq), -1.0, 1.0));
      take((1.0 - std::cos(phi / 2)) * r);
    }
  }
  return worst;
}

// How far the straight pieces between the points stray from the arc: a
// piece's ends by their radial offset, its middle by how far the circle bulges
// beyond it (the radius less the centre's distance from the piece), which
// with ends inside the circle adds to their offset.
double pieces_from_arc(Span pts, Point c, double r) {
  double worst = 0.0;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const Point p = pts[i].xy(), q = pts[i + 1].xy();
    worst = std::max({worst, std::abs(distance(p, c) - r), std::abs(distance(q, c) - r),
                      r - distance_to_segment(c, p, q)});
  }
  return worst;
}

// Expects valid indices; the public wrapper checks them. Squared distances are compared and a
// single root is taken at the end. The comparison is strict, so the first of several equal maxima
// wins, and the index stays at s when no inner point deviates.
LineDeviation line_deviation(Span pts, std::size_t s, std::size_t e) {
  const Point a = pts[s].xy();
  const Point v = pts[e].xy() - a;
  const double vv = dot(v, v);
  LineDeviation best{0.0, s};
  double best_sq = 0.0;
  for (std::size_t i = s + 1; i < e; ++i) {
    const Point d = pts[i].xy() - a;
    double sq;
    if (vv < 1e-12) {
      sq = dot(d, d);
    } else {
      const double c = cross(d, v);
      sq = c * c / vv;
    }
    if (sq > best_sq) {
      best_sq = sq;
      best.index = i;
    }
  }
  best.deviation = std::sqrt(best_sq);
  return best;
}

// The centre is stored as an offset from the start point, and the sign of the last vector's z
// gives the turning sense.
Command arc_command(Point3 start, Point3 end, Point centre, bool clockwise) {
  return Command::arc(end, {centre.x - start.x, centre.y - start.y, 0.0}, {0.0, 0.0, clockwise ? -1.0 : 1.0});
}

// The fit of one span without splitting, or none when it must be split.
std::optional<Command> fit_span(Span all, std::size_t s, std::size_t e, double t, std::size_t& split,
                                std::vector<Point>& xy) {
  const LineDeviation dev = line_deviation(all, s, e);
  const std::size_t m = dev.index;
  // The farthest point is the natural place to split. When no inner point stands out, as in a run
  // that doubles back along its own line, the midpoint is used. For e - s >= 2 both lie strictly
  // inside the span.
  split = (m == s || m == e) ? s + (e - s) / 2 : m;
  // The line is taken when the points lie near it, not only near the line
  // through it: a point that runs on past an end would be cut off.
  if (dev.deviation < t && std::all_of(all.begin() + static_cast<std::ptrdiff_t>(s) + 1,
                                       all.begin() + static_cast<std::ptrdiff_t>(e), [&](const Point3& p) {
                                         return distance_to_segment(p.xy(), all[s].xy(), all[e].xy()) < t;
                                       }))
    return Command::line(all[e]);
  if (s < m && m < e) {
    const Point a = all[m].xy() - all[m - 1].xy(), b = all[m + 1].xy() - all[m].xy();
    const double la = length(a), lb = length(b);
    // A cosine below 0.5 is a turn of more than 60 degrees at the farthest point. Such a corner is
    // split there, not rounded off by an arc.
    if (la > 1e-9 && lb > 1e-9 && dot(a, b) / (la * lb) < 0.5) return std::nullopt;
  }
  const Point ps = all[s].xy(), pe = all[e].xy();
  // With coincident ends there is no chord, hence no bisector to place the centre on, so a closed
  // span is split first.
  if (distance(ps, pe) < 1e-6) return std::nullopt;
  const Span pts = all.subspan(s, e - s + 1);
  // Three points determine their circle, so the circumcircle is tried before the least-squares
  // fit, which still gets its turn if this one is refused.
  if (e - s == 2) {
    if (const auto circle = fit_circle_to_3_points(ps, all[s + 1].xy(), pe)) {
      const Point c = project_circle_center_to_bisector(ps, pe, circle->centre);
      const double r = distance(ps, c);
      // Both deviation tests are needed, because arc_deviation computes the bulge as if the ends
      // lay on the circle. With r = 10 and two ends at 9.5 from the centre, 60 degrees apart, it
      // reports 1.34, while the middle of the piece is really 1.77 away.
      if (arc_deviation(pts, c, r) < t && pieces_from_arc(pts, c, r) < t && traversal(pts, c) < kMaxTraversal) {
        const Point b = all[s + 1].xy();
        // The cross products sum to a positive value for a counter-clockwise turn: (1, 0), (0, 1),
        // (-1, 0) about the origin give 1 + 1 = 2.
        const bool cw = cross(ps - c, b - c) + cross(b - c, pe - c) < 0.0;
        return arc_command(all[s], all[e], c, cw);
      }
    }
  }
  const auto fit = circle_fit(pts);
  if (!fit) return std::nullopt;
  const Point c = project_circle_center_to_bisector(ps, pe, fit->centre);
  // Moving the centre changes the radius, so it is measured again from the start point, and the
  // deviations are checked against this circle, not the fitted one.
  const double r = distance(ps, c);
  if (arc_deviation(pts, c, r) < t && pieces_from_arc(pts, c, r) < t && traversal(pts, c) < kMaxTraversal) {
    xy.clear();
    for (const Point3& p : pts) xy.push_back(p.xy());
    return arc_command(all[s], all[e], c, shape::is_arc_clockwise(xy, c));
  }
  return std::nullopt;
}

}  // namespace

bool are_points_collinear_3d(const std::vector<Point3>& points, double tolerance) {
  if (points.size() <= 2) return true;
  return near_chord(points, tolerance, true);
}

std::optional<CircleThrough> fit_circle_to_3_points(Point a, Point b, Point c) {
  // This is twice the triangle's area, and the limit is absolute: a right triangle with legs of
  // 1e-5 gives 1e-10 and counts as collinear.
  if (std::abs(a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y)) < 1e-9) return std::nullopt;
  const double d = -2.0 * ((b.x - a.x) * (c.y - b.y) - (c.x - b.x) * (b.y - a.y));
  if (std::abs(d) < 1e-9) return std::nullopt;
  const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
  const Point u{((c.y - b.y) * (a2 - b2) - (b.y - a.y) * (b2 - c2)) / d,
                ((b.x - a.x) * (b2 - c2) - (c.x - b.x) * (a2 - b2)) / d};
  return CircleThrough{u, distance(a, u)};
}

std::optional<CircleFit> fit_circle_to_points_3d(const std::vector<Point3>& points) { return circle_fit(points); }

// Removes the part of centre - mid that runs along the chord. For (0, 0), (4, 0) and centre (2.5,
// 3) the factor is 2 / 16, which moves the centre by 0.5 to (2, 3). Nearly coincident points have
// no usable bisector, so the centre is returned as it is.
Point project_circle_center_to_bisector(Point p1, Point p2, Point centre) {
  const Point v = p2 - p1;
  const double vv = dot(v, v);
  if (vv < 1e-12) return centre;
  const Point mid = (p1 + p2) * 0.5;
  return centre - v * (dot(centre - mid, v) / vv);
}

double angular_traversal(const std::vector<Point3>& points, Point centre) { return traversal(points, centre); }

LineDeviation get_polyline_line_deviation(const std::vector<Point3>& points, std::size_t start, std::size_t end) {
  if (start >= points.size() || end >= points.size()) throw std::out_of_range("index out of range");
  return line_deviation(points, start, end);
}

double get_polyline_arc_deviation(const std::vector<Point3>& points, Point centre, double radius) {
  return arc_deviation(points, centre, radius);
}

std::vector<Command> fit_points_recursive(const std::vector<Point3>& points, std::size_t start, std::size_t end,
                                          double tolerance) {
  lib::require_positive(tolerance, "tolerance");
  std::vector<Command> out;
  if (start >= end) return out;
  if (end >= points.size()) throw std::out_of_range("index out of range");
  // Spans still to fit, the next one on top; an explicit stack keeps deep
  // splits off the call stack. Every split index lies strictly inside its
  // span, so spans shrink and a two-point span is always a line.
  std::vector<std::pair<std::size_t, std::size_t>> todo{{start, end}};
  // Scratch buffer lent to fit_span, so that its storage is reused from one span to the next.
  std::vector<Point> xy;
  while (!todo.empty()) {
    const auto [s, e] = todo.back();
    todo.pop_back();
    std::size_t split = s;
    if (auto c = fit_span(points, s, e, tolerance, split, xy)) {
      out.push_back(*c);
      continue;
    }
    // The right half is pushed first so that the left half is popped first; the commands therefore
    // come out in path order.
    todo.emplace_back(split, e);
    todo.emplace_back(s, split);
  }
  return out;
}

// `current` holds the end of the previous command, where the next piece starts. With a tolerance
// of 0.1 the three stages get 0.025, 0.025 and 0.05.
std::vector<Command> fit_curves(const std::vector<Command>& commands, double tolerance, bool beziers, bool arcs,
                                const FitProgress& on_progress) {
  lib::require_positive(tolerance, "tolerance");
  std::vector<Command> out;
  std::vector<Point3> run;
  // The flattened curves, the simplified run and the fit each stray from what
  // came before them: a quarter, a quarter and a half of the tolerance keep
  // their sum within it.
  auto flush = [&] {
    // A run of one point is just a starting position and yields no command.
    if (run.size() > 1) {
      const std::vector<Point3> simple = simplify_polyline_3d(run, tolerance * 0.25);
      if (simple.size() > 1) {
        const auto fitted = fit_points_recursive(simple, 0, simple.size() - 1, tolerance * 0.5);
        out.insert(out.end(), fitted.begin(), fitted.end());
      }
    }
    run.clear();
  };
  Point3 current;
  const std::size_t total = commands.size();
  for (std::size_t k = 0; k < total; ++k) {
    const Command& c = commands[k];
    if (c.is_move()) {
      // The pending run must be written out before the Move, or the commands would change order.
      flush();
      out.push_back(c);
      current = c.end;
      continue;
    }
    if (run.empty()) run.push_back(current);
    const bool keep = (c.is_arc() && arcs) || (c.is_bezier() && beziers);
    if (keep) {
      flush();
      out.push_back(c);
      // Seeds the next run with the curve's end, so the pieces that follow start there. If nothing
      // follows, this single point is dropped by the flush.
      run.push_back(c.end);
    } else if (c.is_arc() || c.is_bezier()) {
      flatten_curve(c, current, tolerance * 0.25, run);
    } else {
      run.push_back(c.end);
    }
    current = c.end;
    // Reports commands read, not fitted: the run they belong to is fitted at a later flush. Moves
    // are skipped, so the last call can stay below `total`.
    if (on_progress) on_progress(k + 1, total);
  }
  flush();
  return out;
}

}  // namespace tolvik::geo::algo
