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

namespace tolvik::geo {

// XY bounds of all end points widened by the exact extent of arcs and Beziers;
// (0, 0, 0, 0) for an empty path.
Rect geometry_rect(const Geometry& g);
// Indices of the commands whose XY box meets the rectangle (touching counts).
std::vector<std::size_t> segments_in_frame(const Geometry& g, double x1, double y1, double x2, double y2);
struct PathPositionAt {
  std::size_t index = 0;
  double t = 0.0;
  Point point;
};
// One position per distance, walking forward along the path.
std::vector<PathPositionAt> get_positions_at_distances(const Geometry& g, const std::vector<double>& distances);

}  // namespace tolvik::geo
