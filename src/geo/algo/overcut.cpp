/*
 * Walks a contour's commands from its start, collects those that fit in the wanted distance and
 * appends them to a copy of the contour. The walk carries the current position along, because a
 * command stores its end but not its start.
 */
#include "geo/algo/overcut.hpp"

namespace tolvik::geo::algo {

std::optional<std::vector<Command>> extract_overcut_rows(const std::vector<Command>& commands, double d) {
  if (commands.size() < 2 || !(d > 0.0)) return std::nullopt;
  // The slack keeps a command whole when rounding puts its end a hair past d.
  const double limit = d + 1e-9;
  std::vector<Command> rows;
  Point3 current = commands[0].end;
  double travelled = 0.0;
  for (std::size_t i = 1; i < commands.size(); ++i) {
    const Command& c = commands[i];
    const double l = length(c, current);
    // Zero-length pieces add nothing but would give a split parameter of 0/0.
    if (l < 1e-9) {
      // The position still moves on, so the next piece is measured and split from its true start.
      current = c.end;
      continue;
    }
    if (travelled + l <= limit) {
      rows.push_back(c);
      current = c.end;
      travelled += l;
      continue;
    }
    // With lines of length 10 and d = 15, the first is kept whole and the second is split at 5 /
    // 10 = 0.5.
    const double remaining = d - travelled;
    if (remaining > 1e-9) {
      if (auto part = split_at_t(c, current, remaining / l)) rows.push_back(*part);
    }
    break;
  }
  if (rows.empty()) return std::nullopt;
  return rows;
}

Geometry apply_overcut(const Geometry& geometry, double overcut) {
  Geometry out = geometry;
  if (!(overcut > 0.0)) return out;
  const auto& cmds = geometry.commands;
  if (cmds.size() < 2 || !cmds.front().is_move()) return out;
  const Point3 gap = cmds.back().end - cmds.front().end;
  // This compares a squared distance, so the ends must meet within 1e-8; the negated form also
  // turns away a NaN gap.
  if (!(dot(gap, gap) < 1e-16)) return out;
  const auto rows = extract_overcut_rows(cmds, overcut);
  if (!rows) return out;
  for (const Command& r : *rows) {
    switch (r.kind) {
      case CommandKind::Line:
        out.line_to(r.end.x, r.end.y, r.end.z);
        break;
      case CommandKind::Arc:
        out.arc_to(r.end.x, r.end.y, r.a.x, r.a.y, r.b.z < 0.0, r.end.z);
        break;
      case CommandKind::Bezier:
        out.bezier_to(r.a, r.b, r.end);
        break;
      case CommandKind::Move:
        break;  // its length still counted towards the distance
    }
  }
  out.last_move_to = geometry.last_move_to;
  return out;
}

}  // namespace tolvik::geo::algo
