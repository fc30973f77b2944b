/*
 * Maps each of the four movement commands to its counterpart, in order, in both directions. An
 * arc's direction travels as the sign of its normal's z, which to_geometry writes and
 * from_geometry tests.
 */
#include "ops/convert/geometry.hpp"

#include <variant>

namespace tolvik::ops::convert {

geo::Geometry to_geometry(const container::Ops& ops) {
  geo::Geometry g;
  // An upper bound, since commands other than movements add nothing.
  g.commands.reserve(ops.size());
  geo::Point3 last_move{};
  for (const OpNode& node : ops.cmds()) {
    const OpCategory& c = node.category;
    if (const auto* m = std::get_if<cmd::MoveTo>(&c)) {
      g.commands.push_back(geo::Command::move(m->end));
      last_move = m->end;
    } else if (const auto* l = std::get_if<cmd::LineTo>(&c)) {
      g.commands.push_back(geo::Command::line(l->end));
    } else if (const auto* a = std::get_if<cmd::ArcTo>(&c)) {
      // An arc without parameters is kept, with default ones, so the path does not lose its end
      // point. Bezier controls are treated alike below.
      const ArcParams p = a->arc ? *a->arc : ArcParams{};
      // Clockwise becomes normal z -1 and counter-clockwise +1, with i and j as the centre offset.
      g.commands.push_back(geo::Command::arc(a->end, {p.i, p.j, 0.0}, {0.0, 0.0, p.clockwise ? -1.0 : 1.0}));
      g.uniform_scalable = false;
    } else if (const auto* b = std::get_if<cmd::BezierTo>(&c)) {
      const BezierControls k = b->controls ? *b->controls : BezierControls{};
      g.commands.push_back(geo::Command::bezier(k.control1, k.control2, b->end));
    }
  }
  g.last_move_to = last_move;
  return g;
}

container::Ops from_geometry(const geo::Geometry& geometry) {
  container::Ops ops;
  for (const geo::Command& c : geometry.commands) {
    switch (c.kind) {
      case geo::CommandKind::Move:
        ops.move_to(c.end.x, c.end.y, c.end.z);
        break;
      case geo::CommandKind::Line:
        ops.line_to(c.end.x, c.end.y, c.end.z);
        break;
      case geo::CommandKind::Arc:
        // A zero or NaN normal z is counter-clockwise.
        ops.arc_to(c.end.x, c.end.y, c.a.x, c.a.y, c.b.z < 0.0, c.end.z);
        break;
      case geo::CommandKind::Bezier:
        ops.bezier_to(c.a, c.b, c.end);
        break;
    }
  }
  // Must follow the replay, because move_to may set this value itself.
  ops.set_last_move_to(geometry.last_move_to);
  return ops;
}

}  // namespace tolvik::ops::convert
