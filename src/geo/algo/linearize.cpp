/*
 * Turns arcs and Béziers into straight pieces, one curve at a time, and rebuilds command lists or
 * point lists from them. The list walkers carry the end of the previous command along as the
 * current point, since a curve is flattened from there. linearize_geometry goes through
 * flatten_to_points_3d, which goes through flatten_curve, so that one function decides how finely
 * a curve is cut.
 */
#include "geo/algo/linearize.hpp"

#include <cmath>

#include "geo/algo/simplify.hpp"
#include "geo/shape/arc.hpp"
#include "geo/shape/bezier.hpp"

namespace tolvik::geo::algo {

void flatten_curve(const Command& c, Point3 s, double tolerance, std::vector<Point3>& out) {
  if (c.kind == CommandKind::Arc) {
    shape::ArcSegments segs;
    shape::linearize_arc_capped(c.end, c.a, c.b, s, tolerance, segs, kMaxPiecesPerCommand);
    out.reserve(out.size() + segs.size());
    for (const auto& seg : segs) out.push_back(seg.second);
    return;
  }
  if (c.kind != CommandKind::Bezier) return;
  const Point3 e = c.end;
  // The height of a Bézier runs linearly in thirds; stored control z is ignored.
  const Point3 c1{c.a.x, c.a.y, s.z + (e.z - s.z) / 3.0};
  // With s.z = 0 and e.z = 3 the controls sit at heights 1 and 2, which makes z run evenly with
  // the curve parameter.
  const Point3 c2{c.b.x, c.b.y, s.z + 2.0 * (e.z - s.z) / 3.0};
  const double len = distance(c1, s) + distance(c2, c1) + distance(e, c2);
  // A non-finite point makes every sample but the ends NaN: such a curve is
  // taken as the straight line to its end, or dropped when its end is not finite.
  if (!std::isfinite(len)) {
    if (std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z)) out.push_back(e);
    return;
  }
  // The control polygon is never shorter than the curve, so the tolerance bounds the mean length
  // of a piece, not its deviation: len 10 at tolerance 0.5 asks for 20 pieces.
  double n = std::ceil(len / tolerance);
  if (!(n >= 2.0)) n = 2.0;  // also catches NaN
  // A zero tolerance makes n infinite; the cap must come before the cast, which is undefined for a
  // value std::size_t cannot hold.
  if (n > static_cast<double>(kMaxPiecesPerCommand)) n = static_cast<double>(kMaxPiecesPerCommand);
  const auto segs = shape::bezier::linearize_bezier(s, c1, c2, e, static_cast<std::size_t>(n));
  out.reserve(out.size() + segs.size());
  for (const auto& seg : segs) out.push_back(seg.second);
}

std::vector<Command> linearize_data(const std::vector<Command>& commands, double tolerance) {
  std::vector<Command> out;
  out.reserve(commands.size());
  Point3 cur{};
  std::vector<Point3> pts;
  for (const Command& c : commands) {
    if (c.kind == CommandKind::Move || c.kind == CommandKind::Line) {
      out.push_back(c);
    } else {
      pts.clear();
      flatten_curve(c, cur, tolerance, pts);
      for (const Point3& p : pts) out.push_back(Command::line(p));
    }
    cur = c.end;
  }
  return out;
}

std::vector<std::vector<Point3>> flatten_to_points_3d(const std::vector<Command>& commands, double tolerance) {
  std::vector<std::vector<Point3>> out;
  std::vector<Point3> work;
  Point3 cur{};
  for (const Command& c : commands) {
    switch (c.kind) {
      case CommandKind::Move:
        if (!work.empty()) out.push_back(std::move(work));
        // A moved-from vector has an unspecified value, so it is cleared before the new subpath
        // starts.
        work.clear();
        work.push_back(c.end);
        break;
      case CommandKind::Line:
        work.push_back(c.end);
        break;
      case CommandKind::Arc:
      case CommandKind::Bezier:
        flatten_curve(c, cur, tolerance, work);
        break;
    }
    cur = c.end;
  }
  if (!work.empty()) out.push_back(std::move(work));
  return out;
}

std::vector<Command> linearize_geometry(const std::vector<Command>& commands, double tolerance) {
  std::vector<Command> out;
  for (const auto& sub : flatten_to_points_3d(commands, tolerance * 0.25)) {
    const auto q = simplify_polyline_3d(sub, tolerance);
    if (q.empty()) continue;
    out.push_back(Command::move(q[0]));
    for (std::size_t k = 1; k < q.size(); ++k) out.push_back(Command::line(q[k]));
  }
  return out;
}

}  // namespace tolvik::geo::algo
