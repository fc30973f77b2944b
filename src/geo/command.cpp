/*
 * Evaluates single path commands: equality, splitting, tangent, length and position at a parameter
 * t. A command lacks its start point, so callers pass the same start to each operation. Arc cases
 * first build a frame with arc_frame and then read positions from offset_at, while Bezier cases
 * use the cubic's control points directly. Apart from splitting, which also carries the controls'
 * z, curves are measured in XY and height is interpolated linearly in t.
 */
#include "geo/command.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvik::geo {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

Point3 lerp(Point3 a, Point3 b, double t) { return a + (b - a) * t; }

// The negated comparison also sends a NaN length to the +x fallback.
Point unit_or_x(Point v) {
  double l = length(v);
  if (!(l >= 1e-9)) return {1.0, 0.0};
  return {v.x / l, v.y / l};
}

// Removes the part of v along u, which must have unit length: (3, 4, 5) against (0, 0, 1) leaves
// (3, 4, 0).
Point3 reject(Point3 v, Point3 u) { return v - u * dot(v, u); }

// Start point of the control polygon length used to count Bezier steps.
double control_length_xy(Point3 s, const Command& c) {
  return distance(s.xy(), c.a.xy()) + distance(c.a.xy(), c.b.xy()) + distance(c.b.xy(), c.end.xy());
}

Point bezier_xy(Point s, Point c1, Point c2, Point e, double t) {
  double mt = 1.0 - t;
  return s * (mt * mt * mt) + c1 * (3 * mt * mt * t) + c2 * (3 * mt * t * t) + e * (t * t * t);
}

}  // namespace

// Moves and lines compare by end point alone; a and b carry meaning only for arcs and Beziers.
bool operator==(const Command& x, const Command& y) {
  if (x.kind != y.kind || !(x.end == y.end)) return false;
  if (x.kind == CommandKind::Move || x.kind == CommandKind::Line) return true;
  return x.a == y.a && x.b == y.b;
}

// Angle and radius advance together, so radii 1 and 3 give radius 2 halfway through the sweep.
Point3 ArcFrame::offset_at(double t) const {
  double r = r_start + t * (r_end - r_start);
  double ang = sweep * t;
  return (e1 * std::cos(ang) + e2 * std::sin(ang)) * r;
}

ArcFrame arc_frame(Point3 s, const Command& arc, bool fallback_axis) {
  ArcFrame f;
  f.center = s + arc.a;
  double nl = length(arc.b);
  f.u = arc.b * (1.0 / nl);
  // Dropping the axial part keeps a helix's rise out of both radii.
  Point3 vs = reject(s - f.center, f.u);
  Point3 ve = reject(arc.end - f.center, f.u);
  f.r_start = length(vs);
  f.r_end = length(ve);
  if (f.r_start < 1e-9) {
    if (fallback_axis) {
      // The x axis serves as reference unless the normal nearly parallels it, where its rejection
      // would be too short to normalise well.
      Point3 a = std::fabs(f.u.x) < 0.9 ? Point3{1, 0, 0} : Point3{0, 1, 0};
      Point3 r = reject(a, f.u);
      f.e1 = r * (1.0 / length(r));
      f.r_start = 0.0;
    } else {
      // Zero axes make the angle below come out as a full turn, so callers that pass false test
      // r_start before using the frame.
      f.e1 = {};
    }
  } else {
    f.e1 = vs * (1.0 / f.r_start);
  }
  // This order makes positive angles run counter-clockwise about the normal.
  f.e2 = cross(f.u, f.e1);
  double theta = std::atan2(dot(ve, f.e2), dot(ve, f.e1));
  // Matching start and end directions mean a full turn, not an empty arc. Otherwise negative
  // angles wrap: -pi/2 becomes 3*pi/2.
  if (std::fabs(theta) < 1e-9) theta = kTwoPi;
  else if (theta < 0) theta += kTwoPi;
  f.sweep = theta;
  return f;
}

// Returns only the leading part, from s to t. An arc keeps its centre offset and normal because
// its start does not change.
std::optional<Command> split_at_t(const Command& c, Point3 s, double t) {
  switch (c.kind) {
    case CommandKind::Move:
      return std::nullopt;
    case CommandKind::Line:
      return Command::line(lerp(s, c.end, t));
    case CommandKind::Arc: {
      ArcFrame f = arc_frame(s, c, false);
      Point3 end;
      // Without a start radius the frame has no axes, so the end is interpolated along the chord.
      if (f.r_start < 1e-9) {
        end = lerp(s, c.end, t);
      } else {
        Point3 p = f.center + f.offset_at(t);
        end = {p.x, p.y, s.z + t * (c.end.z - s.z)};
      }
      end.z = s.z + t * (c.end.z - s.z);
      return Command::arc(end, c.a, c.b);
    }
    case CommandKind::Bezier: {
      // De Casteljau's construction: the first point of each interpolation level, q1, w1 and the
      // final point, are the controls of the leading part.
      Point3 q1 = lerp(s, c.a, t), q2 = lerp(c.a, c.b, t), q3 = lerp(c.b, c.end, t);
      Point3 w1 = lerp(q1, q2, t), w2 = lerp(q2, q3, t);
      return Command::bezier(q1, w1, lerp(w1, w2, t));
    }
  }
  return std::nullopt;
}

std::optional<Point> tangent_at(const Command& c, Point3 s, double t) {
  switch (c.kind) {
    case CommandKind::Move:
      return std::nullopt;
    case CommandKind::Line:
      return unit_or_x(c.end.xy() - s.xy());
    case CommandKind::Arc: {
      ArcFrame f = arc_frame(s, c, true);
      if (f.r_start < 1e-9 && f.r_end < 1e-9) return Point{1.0, 0.0};
      Point3 d = f.offset_at(t);
      // Perpendicular to the radius in the direction of turning; a spiral's change of radius does
      // not enter.
      return unit_or_x(cross(f.u, d).xy());
    }
    case CommandKind::Bezier: {
      double mt = 1.0 - t;
      // The derivative vanishes at t = 0 when the first control equals the start, and unit_or_x
      // then answers +x.
      Point d = (c.a.xy() - s.xy()) * (3 * mt * mt) + (c.b.xy() - c.a.xy()) * (6 * t * mt) +
                (c.end.xy() - c.b.xy()) * (3 * t * t);
      return unit_or_x(d);
    }
  }
  return std::nullopt;
}

double length(const Command& c, Point3 s) {
  switch (c.kind) {
    case CommandKind::Move:
    case CommandKind::Line:
      return distance(s.xy(), c.end.xy());
    case CommandKind::Arc: {
      // Tested before arc_frame, which divides by the normal's length.
      if (length(c.b) < 1e-30) return distance(s.xy(), c.end.xy());
      ArcFrame f = arc_frame(s, c, false);
      if (f.r_start < 1e-9) return 0.0;
      // Uses the start radius alone: radius 2 over a quarter turn gives pi.
      return f.r_start * f.sweep;
    }
    case CommandKind::Bezier: {
      // Roughly one chord per 0.1 of control polygon, so a polygon of length 5 is summed over 50
      // chords.
      double n = std::max(2.0, std::ceil(control_length_xy(s, c) / 0.1));
      // Bounded so that absurd coordinates cannot make the sum run for ever.
      if (!(n <= 1e6)) n = 1e6;
      auto steps = static_cast<long>(n);
      double total = 0.0;
      Point prev = s.xy();
      for (long k = 1; k <= steps; ++k) {
        Point p = bezier_xy(s.xy(), c.a.xy(), c.b.xy(), c.end.xy(), static_cast<double>(k) / n);
        total += distance(prev, p);
        prev = p;
      }
      return total;
    }
  }
  return 0.0;
}

std::optional<Point3> point_at(const Command& c, Point3 s, double t) {
  double z = s.z + t * (c.end.z - s.z);
  switch (c.kind) {
    case CommandKind::Move:
      return std::nullopt;
    case CommandKind::Line: {
      Point p = s.xy() + (c.end.xy() - s.xy()) * t;
      return Point3{p.x, p.y, z};
    }
    case CommandKind::Arc: {
      ArcFrame f = arc_frame(s, c, true);
      // With both radii zero the arc never leaves its axis, so only z moves.
      if (f.r_start < 1e-9 && f.r_end < 1e-9) return Point3{s.x, s.y, z};
      Point3 p = f.center + f.offset_at(t);
      return Point3{p.x, p.y, z};
    }
    case CommandKind::Bezier: {
      Point p = bezier_xy(s.xy(), c.a.xy(), c.b.xy(), c.end.xy(), t);
      return Point3{p.x, p.y, z};
    }
  }
  return std::nullopt;
}

}  // namespace tolvik::geo
