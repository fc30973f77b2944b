/*
 * Rewrites circular arcs as cubic Béziers and builds flattened links between two points. The
 * conversion derives a signed sweep from the end angles, splits it into equal pieces and places
 * the control points along the tangents; the list version tracks the current point, because an arc
 * stores its centre relative to its start. The linking part tries a shallow arc through a raised
 * chord midpoint first and falls back to evenly spaced points on a straight line.
 */
#include "geo/algo/arc_convert.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>

#include "geo/algo/fitting.hpp"
#include "geo/algo/linearize.hpp"
#include "geo/shape/arc.hpp"

namespace tolvik::geo::algo {

namespace {

constexpr double kPi = std::numbers::pi;

// Saturating float-to-count conversion (NaN gives 0), bounded by `cap`.
std::size_t to_count(double v, std::size_t cap) {
  if (!(v > 0.0)) return 0;
  // Compared before the cast, because converting an out-of-range double to an integer is
  // undefined.
  if (v >= static_cast<double>(cap)) return cap;
  return static_cast<std::size_t>(v);
}

}  // namespace

std::vector<Command> convert_arc_to_beziers_from_array(Point3 s, Point3 e, bool clockwise, double i, double j) {
  std::vector<Command> out;
  const double r0 = std::sqrt(i * i + j * j);
  if (r0 < 1e-9) return out;
  const Point c{s.x + i, s.y + j};
  const double a0 = std::atan2(s.y - c.y, s.x - c.x);
  const double a_end = std::atan2(e.y - c.y, e.x - c.x);
  double sweep;
  // Coinciding end points, or ends at the same angle about the centre, mean a full turn in the
  // requested direction.
  if (distance(s.xy(), e.xy()) < 1e-12 || std::abs(a_end - a0) < 1e-9) {
    sweep = clockwise ? -2.0 * kPi : 2.0 * kPi;
  } else {
    // atan2 jumps at 180 degrees, so the difference may have the wrong sign. From 170 to -170
    // degrees it is -340; counter-clockwise adds 360 and gives 20.
    sweep = a_end - a0;
    if (!clockwise && sweep < -1e-9) sweep += 2.0 * kPi;
    if (clockwise && sweep > 1e-9) sweep -= 2.0 * kPi;
  }
  // The negated test also rejects a NaN sweep.
  if (!(std::abs(sweep) >= 1e-8)) return out;

  // A sweep of 100 degrees gives 2 pieces of 50 each; a full turn gives 4.
  std::size_t n = to_count(std::ceil(std::abs(sweep) / (kPi / 2.0)), 8);
  if (n < 1) n = 1;
  const double phi = sweep / static_cast<double>(n);
  // Standard handle length for a circular piece, as a share of the radius: about 0.5523 for a
  // quarter turn. The absolute value is used because `turn` already carries the direction.
  const double k = (4.0 / 3.0) * std::tan(std::abs(phi) / 4.0);
  const double r1 = distance(e.xy(), c);
  // Tangent direction of a radius vector, turned towards the arc's travel.
  auto turn = [clockwise](Point v) { return clockwise ? Point{v.y, -v.x} : Point{-v.y, v.x}; };

  out.reserve(n);
  Point3 prev = s;
  for (std::size_t m = 1; m <= n; ++m) {
    // The last piece takes the given end point itself, so rounding in the angles cannot leave a
    // gap.
    Point3 p = e;
    if (m < n) {
      const double f = static_cast<double>(m) / static_cast<double>(n);
      const double ang = a0 + phi * static_cast<double>(m);
      const double r = r0 + (r1 - r0) * f;
      p = {c.x + r * std::cos(ang), c.y + r * std::sin(ang), s.z + (e.z - s.z) * f};
    }
    // `turn` keeps the length of the radius vector, so each handle scales with the radius at its
    // own end.
    const Point h1 = prev.xy() + k * turn(prev.xy() - c);
    const Point h2 = p.xy() - k * turn(p.xy() - c);
    out.push_back(Command::bezier({h1.x, h1.y, (2.0 * prev.z + p.z) / 3.0}, {h2.x, h2.y, (prev.z + 2.0 * p.z) / 3.0},
                                  p));
    prev = p;
  }
  return out;
}

std::vector<Command> convert_arc_to_beziers_or_line(Point3 start, const Command& arc) {
  auto out = convert_arc_to_beziers_from_array(start, arc.end, arc.clockwise(), arc.a.x, arc.a.y);
  if (out.empty()) out.push_back(Command::line(arc.end));
  return out;
}

std::vector<Command> convert_arcs_to_beziers(const std::vector<Command>& commands) {
  std::vector<Command> out;
  out.reserve(commands.size());
  Point3 cur{};
  for (const Command& c : commands) {
    if (c.is_arc()) {
      for (const Command& b : convert_arc_to_beziers_or_line(cur, c)) out.push_back(b);
    } else {
      out.push_back(c);
    }
    // Updated for arcs and other commands alike, since the next arc's centre is relative to this
    // point. A leading arc starts from the origin.
    cur = c.end;
  }
  return out;
}

std::optional<std::vector<Point3>> arc_between_two_points(Point p0, Point p1, double offset, double min_radius,
                                                          double z, double resolution) {
  const double h = distance(p0, p1);
  if (h < 1e-12) return std::nullopt;
  if (offset > h / 2.0) offset = h / 2.0;
  // The chord midpoint moved along the left normal. For (0,0) to (10,0) and offset 5 this is
  // (5,5), giving a circle about (5,0) of radius 5.
  const Point q = (p0 + p1) * 0.5 + Point{-(p1.y - p0.y), p1.x - p0.x} * (offset / h);
  const auto circle = fit_circle_to_3_points(p0, q, p1);
  if (!circle || circle->radius < min_radius) return std::nullopt;
  const Point c = circle->centre;
  // Summing the turns p0 to q and q to p1 about the centre gives the travel direction. In the
  // example above both are -25, so the arc is clockwise.
  const bool cw = cross(p0 - c, q - c) + cross(q - c, p1 - c) < 0.0;
  shape::ArcSegments segs;
  const Point o = c - p0;
  shape::linearize_arc_capped({p1.x, p1.y, z}, {o.x, o.y, 0.0}, {0.0, 0.0, cw ? -1.0 : 1.0}, {p0.x, p0.y, z},
                              resolution, segs, kMaxPiecesPerCommand);
  if (segs.empty()) return std::nullopt;
  std::vector<Point3> out;
  out.reserve(segs.size());
  for (const auto& seg : segs) out.push_back(seg.second);
  return out;
}

std::vector<Point3> generate_linking_arc(Point3 start, Point3 end, double min_radius, double z) {
  const double d = distance(start.xy(), end.xy());
  if (min_radius < 1e-12 || d < 1e-12) return {};
  // With min_radius 10 and a distance of 20 the offset is 3 and the radius about 18.2, so the arc
  // qualifies. At a distance of 5 the offset is 2 and the radius about 2.6, so the straight run
  // below is used, with 2 points.
  const double offset = std::fmin(0.3 * min_radius, 0.4 * d);
  const double resolution = std::fmax(0.3 * min_radius, 0.01);
  if (auto arc = arc_between_two_points(start.xy(), end.xy(), offset, min_radius, z, resolution)) return *arc;
  // A straight run; its point count is bounded like any flattening.
  std::size_t n = to_count(std::ceil(d / min_radius * 3.0), kMaxPiecesPerCommand);
  if (n < 2) n = 2;
  std::vector<Point3> out;
  out.reserve(n);
  const Point a = start.xy(), v = end.xy() - a;
  for (std::size_t m = 1; m <= n; ++m) {
    const Point p = a + v * (static_cast<double>(m) / static_cast<double>(n));
    out.push_back({p.x, p.y, z});
  }
  // Replaces the interpolated last point by the exact end.
  out.back() = {end.x, end.y, z};
  return out;
}

Geometry& convert_arcs_to_beziers(Geometry& g) {
  // The list overload builds a separate vector before the assignment, so the input is not
  // overwritten while it is read.
  g.commands = convert_arcs_to_beziers(g.commands);
  g.uniform_scalable = true;
  return g;
}

}  // namespace tolvik::geo::algo
