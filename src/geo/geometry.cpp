/*
 * Builds paths by appending commands, splits them into runs of points, and compares and hashes
 * them. A drawing command stores no start: it begins where the command before it ended, so the
 * order of calls decides the shape. move_to also records the subpath start that close_path draws
 * back to, and both arc builders clear uniform_scalable.
 */
#include "geo/geometry.hpp"

#include <bit>
#include <cstring>

#include "lib/siphash.hpp"

namespace tolvik::geo {

Geometry& Geometry::move_to(double x, double y, double z) {
  last_move_to = {x, y, z};
  commands.push_back(Command::move({x, y, z}));
  return *this;
}

Geometry& Geometry::line_to(double x, double y, double z) {
  commands.push_back(Command::line({x, y, z}));
  return *this;
}

Geometry& Geometry::arc_to(double x, double y, double i, double j, bool clockwise, double z) {
  uniform_scalable = false;
  commands.push_back(Command::arc({x, y, z}, {i, j, 0.0}, {0.0, 0.0, clockwise ? -1.0 : 1.0}));
  return *this;
}

Geometry& Geometry::arc_to_3d(Point3 end, Point3 center_offset, Point3 normal) {
  uniform_scalable = false;
  commands.push_back(Command::arc(end, center_offset, normal));
  return *this;
}

Geometry& Geometry::bezier_to(Point3 c1, Point3 c2, Point3 end) {
  commands.push_back(Command::bezier(c1, c2, end));
  return *this;
}

Geometry& Geometry::close_path() {
  // Closing is an ordinary line command, so nothing in the list marks the subpath as closed.
  commands.push_back(Command::line(last_move_to));
  return *this;
}

Geometry Geometry::from_points(const std::vector<Point3>& points, bool closed) {
  Geometry g;
  if (points.empty()) return g;
  g.commands.reserve(points.size() + 1);
  g.move_to(points[0].x, points[0].y, points[0].z);
  for (std::size_t i = 1; i < points.size(); ++i) g.line_to(points[i].x, points[i].y, points[i].z);
  // Three closed points give one move and three lines, hence the extra reserved slot; a single
  // point stays a lone move.
  if (closed && points.size() >= 2) g.line_to(points[0].x, points[0].y, points[0].z);
  return g;
}

std::vector<std::vector<Point3>> Geometry::segments() const {
  std::vector<std::vector<Point3>> out;
  std::vector<Point3> cur;
  Point3 prev;
  for (const Command& c : commands) {
    if (c.is_move()) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur = {c.end};
    } else {
      // Only a path that begins without a move gets here, and its first run then starts at the
      // default point.
      if (cur.empty()) cur.push_back(prev);
      cur.push_back(c.end);
    }
    prev = c.end;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool operator==(const Geometry& a, const Geometry& b) {
  return a.commands == b.commands && a.last_move_to == b.last_move_to && a.uniform_scalable == b.uniform_scalable;
}

namespace {

void write_point(lib::SipHash13& h, Point3 p) {
  h.write_u64(std::bit_cast<std::uint64_t>(p.x));
  h.write_u64(std::bit_cast<std::uint64_t>(p.y));
  h.write_u64(std::bit_cast<std::uint64_t>(p.z));
}

}  // namespace

std::uint64_t geometry_hash(const std::vector<Command>& commands) {
  lib::SipHash13 h;
  for (const Command& c : commands) {
    h.write_u64(static_cast<std::uint64_t>(c.kind));
    // The kind goes in first because it decides the count: four words for a move or line, ten for
    // a curve.
    if (c.is_arc() || c.is_bezier()) {
      write_point(h, c.a);
      write_point(h, c.b);
    }
    write_point(h, c.end);
  }
  return h.finish();
}

}  // namespace tolvik::geo
