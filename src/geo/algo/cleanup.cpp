#include "geo/algo/cleanup.hpp"

#include <cmath>
#include <cstddef>

namespace tolvik::geo::algo {

namespace {

// What identifies a segment: its end point, its kind and up to four shape
// numbers (arc: centre offset x, y and a clockwise flag; Bezier: both
// control points in XY).
struct SegmentKey {
  CommandKind kind;
  Point3 end;
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
};

SegmentKey key_of(const Command& cmd) {
  SegmentKey k{cmd.kind, cmd.end};
  if (cmd.is_arc()) {
    k.a = cmd.a.x;
    k.b = cmd.a.y;
    k.c = cmd.clockwise() ? 1.0 : 0.0;
  } else if (cmd.is_bezier()) {
    k.a = cmd.a.x;
    k.b = cmd.a.y;
    k.c = cmd.b.x;
    k.d = cmd.b.y;
  }
  return k;
}

bool same_segment(const SegmentKey& k, const SegmentKey& s, double tol) {
  if (k.kind != s.kind) return false;
  Point3 de = k.end - s.end;
  if (!(std::sqrt(de.x * de.x + de.y * de.y + de.z * de.z) <= tol)) return false;
  switch (k.kind) {
    case CommandKind::Arc:
      return std::hypot(k.a - s.a, k.b - s.b) <= tol && std::abs(k.c - s.c) < tol;
    case CommandKind::Bezier: {
      double da = k.a - s.a, db = k.b - s.b, dc = k.c - s.c;
      return std::sqrt(da * da + db * db + dc * dc) <= tol && std::abs(k.d - s.d) < tol;
    }
    default:
      return true;
  }
}

double dist_sq(Point3 p, Point3 q) {
  Point3 d = p - q;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

}  // namespace

std::vector<Command> remove_duplicate_segments(const std::vector<Command>& commands, double tolerance) {
  std::vector<Command> out;
  out.reserve(commands.size());
  std::vector<SegmentKey> seen;
  for (const Command& cmd : commands) {
    if (cmd.is_move()) {
      seen.clear();
      out.push_back(cmd);
      continue;
    }
    SegmentKey k = key_of(cmd);
    bool duplicate = false;
    for (const SegmentKey& s : seen) {
      if (same_segment(k, s, tolerance)) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) continue;
    out.push_back(cmd);
    seen.push_back(k);
  }
  return out;
}

std::vector<Command> close_geometry_gaps_from_array(const std::vector<Command>& commands, double tolerance) {
  const std::size_t n = commands.size();
  if (n < 2) return commands;
  const double tol_sq = tolerance * tolerance;
  std::vector<Command> w = commands;

  // Range starts: 0, then every Move after the first one; leading commands
  // before the first Move belong to the first range.
  std::vector<std::size_t> starts{0};
  bool first_move_seen = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!w[i].is_move()) continue;
    if (first_move_seen) starts.push_back(i);
    first_move_seen = true;
  }
  for (std::size_t r = 0; r < starts.size(); ++r) {
    std::size_t s = starts[r];
    std::size_t e = r + 1 < starts.size() ? starts[r + 1] : n;
    if (e - s < 2) continue;
    if (dist_sq(w[s].end, w[e - 1].end) < tol_sq) w[e - 1].end = w[s].end;
  }

  std::vector<Command> out;
  out.reserve(n);
  out.push_back(w[0]);
  for (std::size_t k = 1; k < n; ++k) {
    if (w[k].is_move() && dist_sq(w[k].end, w[k - 1].end) < tol_sq) {
      out.push_back(Command::line(w[k - 1].end));
    } else {
      out.push_back(w[k]);
    }
  }
  return out;
}

}  // namespace tolvik::geo::algo
