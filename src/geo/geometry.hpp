#pragma once
// The path type: commands in drawing order, the start of the current subpath,
// and the uniform-scalable marker.
#include <vector>

#include "geo/command.hpp"

namespace tolvik::geo {

struct Geometry {
  std::vector<Command> commands;
  Point3 last_move_to;
  bool uniform_scalable = true;

  Geometry& move_to(double x, double y, double z = 0.0);
  Geometry& line_to(double x, double y, double z = 0.0);
  Geometry& arc_to(double x, double y, double i, double j, bool clockwise, double z = 0.0);
  Geometry& arc_to_3d(Point3 end, Point3 center_offset, Point3 normal);
  Geometry& bezier_to(Point3 c1, Point3 c2, Point3 end);
  Geometry& close_path();

  // Move to the first point, lines to the rest; closed from two points on.
  static Geometry from_points(const std::vector<Point3>& points, bool closed);
  // Command end points grouped by subpath.
  std::vector<std::vector<Point3>> segments() const;

  std::size_t size() const { return commands.size(); }
  bool empty() const { return commands.empty(); }

  friend bool operator==(const Geometry& a, const Geometry& b);
};

// SipHash-1-3 (zero key) over the commands' kinds and coordinates.
std::uint64_t geometry_hash(const std::vector<Command>& commands);

}  // namespace tolvik::geo
