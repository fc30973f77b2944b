#pragma once
// One path command: a kind and nine doubles. A command does not hold its start
// point; every operation takes it as an argument.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo {

enum class CommandKind : std::uint8_t { Move = 0, Line = 1, Arc = 2, Bezier = 3 };

struct Command {
  CommandKind kind = CommandKind::Move;
  Point3 end;
  // Arc: centre offset from the start point; Bezier: first control point.
  Point3 a;
  // Arc: plane normal (any length); Bezier: second control point.
  Point3 b;

  static Command move(Point3 p) { return {CommandKind::Move, p, {}, {}}; }
  static Command line(Point3 p) { return {CommandKind::Line, p, {}, {}}; }
  static Command arc(Point3 end, Point3 center_offset, Point3 normal) {
    return {CommandKind::Arc, end, center_offset, normal};
  }
  static Command bezier(Point3 c1, Point3 c2, Point3 end) { return {CommandKind::Bezier, end, c1, c2}; }

  bool is_move() const { return kind == CommandKind::Move; }
  bool is_arc() const { return kind == CommandKind::Arc; }
  bool is_bezier() const { return kind == CommandKind::Bezier; }
  // An arc is clockwise (seen from +z) exactly when its normal's z is negative.
  bool clockwise() const { return b.z < 0.0; }

  friend bool operator==(const Command& x, const Command& y);
};

using Segment3 = std::pair<Point3, Point3>;

// The frame every arc operation builds from start s, end e, offset o, normal n.
struct ArcFrame {
  Point3 center;
  Point3 u;       // unit normal
  Point3 e1, e2;  // in-plane axes
  double r_start = 0.0;
  double r_end = 0.0;
  double sweep = 0.0;  // in (0, 2*pi]
  // Offset of the arc point at t from the centre (radius changing linearly).
  Point3 offset_at(double t) const;
};
// `fallback_axis`: when the start lies on the axis use a fixed first axis.
ArcFrame arc_frame(Point3 s, const Command& arc, bool fallback_axis);

std::optional<Command> split_at_t(const Command& c, Point3 s, double t);
std::optional<Point> tangent_at(const Command& c, Point3 s, double t);
std::optional<Rect> bounding_box(const Command& c, Point3 s);
struct ClosestPoint {
  Point point;
  double t = 0.0;
  double dist_sq = 0.0;
};
std::optional<ClosestPoint> closest_point_to(const Command& c, Point3 s, Point p);
double length(const Command& c, Point3 s);
std::optional<Point3> point_at(const Command& c, Point3 s, double t);
// Clears `out`, then fills it with the command's straight segments.
void linearize(const Command& c, Point3 s, double resolution, std::vector<Segment3>& out);

}  // namespace tolvik::geo
