/*
 * Builds quarter-turn arcs that join an open path tangentially at its ends, and searches for
 * places where those arcs keep their distance from the boundary and obstacles.
 * trim_to_safe_fillet_span moves the two ends inwards until trial arcs pass Obstruction::is_clear.
 * append_end_fillets then attaches the arcs without testing them again, so both need the same
 * radius and sides. get_descending_radius_fillet repeats this with halved radii and falls back to
 * an arc at one end, while fillet_arc_ends makes a single attempt.
 */
#include "geo/algo/fillet.hpp"

#include <algorithm>
#include <cmath>

#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/polyline.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::algo::fillet {

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr int kRefineSteps = 24;

// Keeps references to the caller's boundary, obstacles and bounds, so it must not outlive them.
struct Obstruction {
  const Polygon& boundary;
  const Polygons& obstacles;
  const std::vector<Rect>& bounds;
  double clearance;

  // Obstacles first; the boundary loop stops at the first close pair.
  bool is_clear(const Polyline& f) const {
    if (f.size() < 2) return true;
    if (!obstacles.empty() &&
        geo::shape::polygon::does_path_sweep_intersect_polygon(f, obstacles, bounds, clearance)) {
      return false;
    }
    const std::size_t m = boundary.size();
    // A boundary with fewer than three points sets no limit.
    if (m < 3) return true;
    for (std::size_t i = 0; i + 1 < f.size(); ++i) {
      for (std::size_t j = 0; j < m; ++j) {
        const Point c = boundary[j];
        const Point d = boundary[(j + 1) % m];
        // The comparison is strict, so an edge at exactly `clearance` still passes. The modulo
        // above adds the closing edge from the last vertex to the first.
        if (geo::shape::line::get_segment_segment_distance(f[i], f[i + 1], c, d) < clearance) return false;
      }
    }
    return true;
  }
};

Polyline quarter(Point p, Point dir, double radius, double side, bool reverse) {
  return create_fillet_polyline(p, dir, radius, kHalfPi, side, reverse).second;
}

// start fillet reversed so that it ends at P[0], then P[1..].
Polyline lead_in(const Polyline& start_fillet, const Polyline& p) {
  Polyline out(start_fillet.rbegin(), start_fillet.rend());
  out.insert(out.end(), p.begin() + 1, p.end());
  return out;
}

}  // namespace

// The centre lies `radius` along the left normal, and the sweep takes the sign of `side`, so the
// arc leaves p along `dir`. With p = (0, 0), dir = (1, 0), radius 2 and side 1, the centre is (0,
// 2) and a quarter turn runs from -90 to 0 degrees, ending at (2, 2). With reverse it ends at (-2,
// 2).
std::pair<Point, Polyline> create_fillet_polyline(Point p, Point dir, double radius, double sweep_angle, double side,
                                                  bool reverse) {
  const double len_sq = dot(dir, dir);
  // A zero direction has no normal, so it is treated as travel along +X.
  Point n{0.0, 1.0};
  if (len_sq > 0.0) {
    const double len = std::sqrt(len_sq);
    n = {-dir.y / len, dir.x / len};
  }
  const Point c = p + side * radius * n;
  const double theta0 = std::atan2(p.y - c.y, p.x - c.x);
  double s = sweep_angle * side;
  if (reverse) s = -s;
  int segments = 0;
  const double wanted = std::ceil(std::fabs(s) * 4.0 / kHalfPi);
  // Converting NaN to int is undefined, so a NaN sweep keeps zero segments and yields p alone. An
  // infinite one is clamped to 64.
  if (!std::isnan(wanted)) segments = static_cast<int>(std::clamp(wanted, 4.0, 64.0));
  Polyline out;
  out.reserve(static_cast<std::size_t>(segments) + 1);
  out.push_back(p);
  for (int k = 1; k <= segments; ++k) {
    const double a = theta0 + s * k / segments;
    out.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
  }
  return {c, std::move(out)};
}

// Both fillets begin at the path's own end points. lead_in and the insert below each skip one
// copy, so no point is doubled at the joints: n points with two quarter fillets become n + 8.
Polyline append_end_fillets(const Polyline& polyline, double radius, double sweep_angle, double start_side,
                            double end_side) {
  const std::size_t n = polyline.size();
  if (n < 2) return polyline;
  const Polyline s = create_fillet_polyline(polyline[0], polyline[1] - polyline[0], radius, sweep_angle, start_side,
                                            true).second;
  const Polyline e = create_fillet_polyline(polyline[n - 1], polyline[n - 1] - polyline[n - 2], radius, sweep_angle,
                                            end_side, false).second;
  Polyline out = lead_in(s, polyline);
  out.insert(out.end(), e.begin() + 1, e.end());
  return out;
}

// An added fillet makes the result longer by four points. get_descending_radius_fillet relies on
// this and takes an unchanged size as failure.
Polyline try_fillet_one_end(const Polyline& polyline, const Polygon& outer_boundary, const Polygons& obstacles,
                            const std::vector<Rect>& bounds, double radius, double margin, double start_side,
                            double end_side) {
  const std::size_t n = polyline.size();
  if (n < 2) return polyline;
  const Obstruction ob{outer_boundary, obstacles, bounds, radius + margin};
  const Polyline s = quarter(polyline[0], polyline[1] - polyline[0], radius, start_side, true);
  if (ob.is_clear(s)) return lead_in(s, polyline);
  const Polyline e = quarter(polyline[n - 1], polyline[n - 1] - polyline[n - 2], radius, end_side, false);
  if (ob.is_clear(e)) {
    Polyline out = polyline;
    out.insert(out.end(), e.begin() + 1, e.end());
    return out;
  }
  return polyline;
}

std::optional<std::pair<Point, Point>> trim_to_safe_fillet_span(const Polyline& polyline,
                                                                const Polygon& outer_boundary,
                                                                const Polygons& obstacles,
                                                                const std::vector<Rect>& bounds, double radius,
                                                                double margin, double start_side, double end_side) {
  const std::size_t n = polyline.size();
  if (n < 3 || radius <= 0.0) return std::nullopt;
  const Obstruction ob{outer_boundary, obstacles, bounds, radius + margin};
  const auto& p = polyline;
  auto enter_clear = [&](Point q, Point dir) { return ob.is_clear(quarter(q, dir, radius, start_side, true)); };
  auto exit_clear = [&](Point q, Point dir) { return ob.is_clear(quarter(q, dir, radius, end_side, false)); };

  Point enter = p[0];
  // Walks forward to the first vertex whose start fillet is clear, then bisects the segment before
  // it to keep as much of the path as possible.
  if (!enter_clear(p[0], p[1] - p[0])) {
    std::size_t i = 1;
    while (i + 1 < n && !enter_clear(p[i], p[i + 1] - p[i])) ++i;
    if (i + 1 >= n) return std::nullopt;
    const Point a = p[i - 1], b = p[i];
    // `lo` is the blocked end and `hi` the end taken as clear, so `hi` is the one used afterwards.
    // After 24 halvings a segment of length 10 is resolved to about 6e-7.
    double lo = 0.0, hi = 1.0;
    for (int step = 0; step < kRefineSteps; ++step) {
      const double mid = (lo + hi) * 0.5;
      const Point q = a + (b - a) * mid;
      (enter_clear(q, b - q) ? hi : lo) = mid;
    }
    enter = a + (b - a) * hi;
  }

  Point exit = p[n - 1];
  // The mirror image, walking back from the end: here p[k] is clear and p[k + 1] blocked, so `lo`
  // is the usable side. Reaching k = 0 means that no vertex with a predecessor is clear.
  if (!exit_clear(p[n - 1], p[n - 1] - p[n - 2])) {
    std::size_t k = n - 2;
    while (k >= 1 && !exit_clear(p[k], p[k] - p[k - 1])) --k;
    if (k == 0) return std::nullopt;
    const Point a = p[k], b = p[k + 1];
    double lo = 0.0, hi = 1.0;
    for (int step = 0; step < kRefineSteps; ++step) {
      const double mid = (lo + hi) * 0.5;
      const Point q = a + (b - a) * mid;
      // Direction from the vertex before a, as the walk back measured it.
      (exit_clear(q, q - p[k - 1]) ? lo : hi) = mid;
    }
    exit = a + (b - a) * lo;
  }

  const Point gap = exit - enter;
  // The straight distance between the points counts, not the length along the path, so a closed
  // path with both ends clear has a gap of zero and gives none.
  if (dot(gap, gap) < radius * radius) return std::nullopt;
  return std::make_pair(enter, exit);
}

Polyline get_descending_radius_fillet(const Polyline& polyline, const Polygon& outer_boundary,
                                      const Polygons& obstacles, double radius, double margin, double start_side,
                                      double end_side) {
  TOLVIK_PROF("tolvik::geo::algo::fillet::get_descending_radius_fillet");
  const std::vector<Rect> bounds = geo::shape::polygon::compute_polygon_bounds(obstacles);
  // Halving a radius that is not finite never reaches the floor.
  if (!std::isfinite(radius)) return {};
  // Passing safety - r as the margin makes radius + margin come to the same clearance at each
  // size. With radius 2 and margin 0.5 it stays 2.5: at r = 1 the margin passed is 1.5.
  const double safety = radius + margin;
  for (double r = radius;; r *= 0.5) {
    const auto span =
        trim_to_safe_fillet_span(polyline, outer_boundary, obstacles, bounds, r, safety - r, start_side, end_side);
    if (span) {
      const Polyline piece = geo::shape::polyline::trim_polyline_at(polyline, span->first, span->second);
      if (piece.size() > 2) return append_end_fillets(piece, r, kHalfPi, start_side, end_side);
    }
    Polyline one =
        try_fillet_one_end(polyline, outer_boundary, obstacles, bounds, r, safety - r, start_side, end_side);
    if (one.size() != polyline.size()) return one;
    // Tested after the attempts, so the starting radius is tried whatever its size. From 1 the
    // radii are 1, 0.5, 0.25 and 0.125; the next, 0.0625, is below the floor.
    if (r * 0.5 < 0.1) return {};
  }
}

Polyline fillet_arc_ends(const Polyline& arc, const Polygon& outer_boundary, const Polygons& obstacles,
                         const std::vector<Rect>& bounds, double radius, double margin, double side) {
  const auto span = trim_to_safe_fillet_span(arc, outer_boundary, obstacles, bounds, radius, margin, side, side);
  if (span) {
    const Polyline piece = geo::shape::polyline::trim_polyline_at(arc, span->first, span->second);
    if (piece.size() > 2) return append_end_fillets(piece, radius, kHalfPi, side, side);
  }
  return arc;
}

}  // namespace tolvik::geo::algo::fillet
