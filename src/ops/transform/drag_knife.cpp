#include "ops/transform/drag_knife.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <variant>
#include <vector>

#include "geo/command.hpp"
#include "ops/convert/geometry.hpp"
#include "ops/transform/knife_curves.hpp"
#include "ops/transform/rebuild.hpp"
#include "ops/transform/section_walk.hpp"

namespace tolvik::ops::transform {

using container::Ops;
using geo::Point;
using geo::Point3;

namespace {

// How far a shifted Bézier piece may leave the pivot's path, in mm: well
// inside what a drag blade holds.
constexpr double kPieceError = 0.005;

struct Seg {
  geo::CommandKind kind;
  bool clockwise = false;
  Point3 center, c1, c2;
  std::size_t source = 0;
  std::size_t move = 0;  // the source's place among the contour's moves
  Point3 start, end;
  Point a, b;
};

Point3 shifted(Point3 p, Point d, double off, double z) { return {p.x + off * d.x, p.y + off * d.y, z}; }

// `heading` is the way the blade points (from tip to pivot) when the last
// contour ended: a lifted blade keeps it through the travel, so the next
// contour's arc-in starts from it. Unknown after a contour passed through
// uncompensated.
void rewrite_buffered_contour(Ops& out, const Ops& in, std::span<const std::size_t> contour, double off,
                              double swivel_deg, std::optional<Point>& heading) {
  auto keep_as_is = [&] {
    for (std::size_t i : contour)
      if (in[i].is_cutting()) heading.reset();
    copy_contour(out, in, contour);
  };
  const std::optional<ContourMoves> cm = contour_moves(in, contour);
  if (!cm) return keep_as_is();
  const std::vector<std::size_t>& moves = cm->moves;
  const std::size_t n = moves.size();
  const geo::Geometry& g = cm->path;
  std::vector<Seg> segs;
  std::vector<bool> still;  // per Seg: the cut does not move in XY
  segs.reserve(n - 1);
  auto add = [&](const geo::Command& gc, Point3 s, std::size_t k) {
    const auto ab = cut_tangents(gc, s);
    if (!ab) return false;
    Seg seg{gc.kind, gc.clockwise(), {}, {}, {}, moves[k], k, s, gc.end, ab->first, ab->second};
    if (gc.is_arc()) seg.center = {s.x + gc.a.x, s.y + gc.a.y, s.z};
    if (gc.is_bezier()) {
      seg.c1 = gc.a;
      seg.c2 = gc.b;
    }
    segs.push_back(seg);
    still.push_back(is_xy_degenerate(gc, s));
    return true;
  };
  for (std::size_t k = 1; k < n; ++k) {
    const geo::Command& gc = g.commands[k];
    Point3 s = g.commands[k - 1].end;
    if (!gc.is_bezier() || is_xy_degenerate(gc, s)) {
      if (!add(gc, s, k)) return keep_as_is();
      continue;
    }
    // Where the curve stops and turns back the blade turns on the spot: the
    // pieces on either side meet at a corner the pivot swivels round.
    for (const geo::Command& piece : split_bezier_at_cusps(s, gc)) {
      if (!add(piece, s, k)) return keep_as_is();
      s = piece.end;
    }
  }
  // A cut without XY motion has no direction of its own; taken as the blade's
  // (the direction it trails in), it adds no corner to swivel around.
  std::optional<Point> blade;
  for (std::size_t k = 0; k < segs.size() && !blade; ++k)
    if (!still[k]) blade = segs[k].a;
  if (blade)
    for (std::size_t k = 0; k < segs.size(); ++k) {
      if (still[k]) segs[k].a = segs[k].b = *blade;
      blade = segs[k].b;
    }
  const OpNode* powered = nullptr;
  for (const Seg& s : segs)
    if (in[s.source].state) {
      powered = &in[s.source];
      break;
    }
  if (!powered) return keep_as_is();
  double p = powered->state->power;
  const Point3 p0 = g.commands[0].end;
  const double z0 = p0.z;
  const Point a1 = segs[0].a;
  // The arc-in, the swivels and the arc-out are cut with the state of the
  // cut they lead into (the last cut for the arc-out), so that the feed of a
  // snapshot reaches them too.
  const OpNode* cut_state = powered;
  // The arc-in swings the blade round the start from where it points to the
  // first cut's way: half a turn counter-clockwise from behind when that is
  // not known, else the shorter way round from the heading carried in.
  Point h{-a1.x, -a1.y};
  double turn = std::numbers::pi;
  if (heading) {
    const double t = std::atan2(heading->x * a1.y - heading->y * a1.x, heading->x * a1.x + heading->y * a1.y);
    if (std::abs(t) < std::numbers::pi - 1e-9) {
      h = *heading;
      turn = t;
    }
  }
  out.move_to(p0.x + off * h.x, p0.y + off * h.y, z0);
  carry_state(out, out.size() - 1, *cut_state);
  out.set_power(p);
  Point3 c = shifted(p0, a1, off, z0);
  if (std::abs(turn) > 1e-9) {
    out.arc_to(c.x, c.y, -off * h.x, -off * h.y, turn < 0.0, z0);
    carry_state(out, out.size() - 1, *cut_state);
  }
  const double swivel = swivel_deg * std::numbers::pi / 180.0;
  for (std::size_t k = 0; k < segs.size(); ++k) {
    const Seg& s = segs[k];
    if (k >= 1) {
      const Point bp = segs[k - 1].b;
      const double theta = std::atan2(bp.x * s.a.y - bp.y * s.a.x, bp.x * s.a.x + bp.y * s.a.y);
      if (std::abs(theta) > 1e-9) {
        const Point3 q = shifted(s.start, s.a, off, z0);
        const bool lift = std::abs(theta) > swivel;
        if (lift) out.set_power(0.0);
        out.arc_to(q.x, q.y, -off * bp.x, -off * bp.y, theta < 0.0, z0);
        if (in[s.source].state) cut_state = &in[s.source];
        carry_state(out, out.size() - 1, *cut_state);
        if (lift) out.set_power(p);
        c = q;
      }
    }
    // The state commands before a cut follow the swivel into it, which still
    // belongs to the cut before.
    if (k == 0 || segs[k - 1].move != s.move)
      for (std::size_t i : cm->states_before[s.move]) out.copy_command_from(in, i);
    const Point3 e = shifted(s.end, s.b, off, s.end.z);
    switch (s.kind) {
      case geo::CommandKind::Arc:
        out.arc_to(e.x, e.y, s.center.x - c.x, s.center.y - c.y, s.clockwise, e.z);
        break;
      case geo::CommandKind::Bezier: {
        // The control points shifted along the end tangents follow the
        // tangent only near the ends: the pivot follows the curve shifted
        // along its own tangent instead, as arcs.
        std::vector<geo::Command> pivot;
        if (!still[k]) pivot = pivot_arcs(s.start, geo::Command::bezier(s.c1, s.c2, s.end), off, kPieceError);
        if (pivot.empty()) {
          Point u = s.b;
          const double du = std::hypot(s.end.x - s.c2.x, s.end.y - s.c2.y);
          if (du > 1e-9) u = {(s.end.x - s.c2.x) / du, (s.end.y - s.c2.y) / du};
          pivot.push_back(geo::Command::bezier(shifted(s.c1, s.a, off, s.c1.z), shifted(s.c2, u, off, s.c2.z), e));
        }
        pivot.back().end = e;
        for (std::size_t m = 0; m < pivot.size(); ++m) {
          const geo::Command& pc = pivot[m];
          if (pc.is_arc())
            out.arc_to(pc.end.x, pc.end.y, pc.a.x, pc.a.y, pc.clockwise(), pc.end.z);
          else if (pc.is_bezier())
            out.bezier_to(pc.a, pc.b, pc.end);
          else
            out.line_to(pc.end.x, pc.end.y, pc.end.z);
          if (m + 1 < pivot.size())
            if (const OpNode& src = in[s.source]; src.state) out.set_state_at(out.size() - 1, *src.state);
        }
        break;
      }
      default:
        out.line_to(e.x, e.y, e.z);
    }
    if (const OpNode& src = in[s.source]; src.state) {
      out.set_state_at(out.size() - 1, *src.state);
      p = src.state->power;
      cut_state = &src;
    }
    c = e;
  }
  const Seg& last = segs.back();
  out.arc_to(last.end.x - off * last.b.x, last.end.y - off * last.b.y, -off * last.b.x, -off * last.b.y, true,
             last.end.z);
  carry_state(out, out.size() - 1, *cut_state);
  out.set_power(0.0);
  heading = Point{-last.b.x, -last.b.y};
}

}  // namespace

void apply_drag_knife(Ops& ops, double offset_mm, double swivel_angle_deg) {
  // An infinite offset has no pivot path (it would write NaN coordinates).
  if (!(offset_mm > 0.0) || !std::isfinite(offset_mm) || ops.empty()) return;
  std::optional<Point> heading;
  walk_section_contours(ops, WalkSections::Vector, true,
                        [&](Ops& out, const Ops& in, std::span<const std::size_t> contour) {
                          rewrite_buffered_contour(out, in, contour, offset_mm, swivel_angle_deg, heading);
                        });
}

}  // namespace tolvik::ops::transform
