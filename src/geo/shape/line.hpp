#pragma once
// Straight lines and segments in the plane. A segment parameter t runs from
// the first end point (0) to the second (1).
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::shape::line {

// Upper bound on the points of interpolated_segment_3d.
inline constexpr std::size_t kMaxInterpolatedPoints = 1'000'000;

// The one segment crossing rule: (t on p1-p2, u on q1-q2) when the segments
// cross, ends included; parallel and degenerate pairs (|denom| < 1e-9) never do.
std::optional<std::pair<double, double>> segment_crossing(Point p1, Point p2, Point q1, Point q2);
// Distance from p to segment s1-s2 (parameter 0 on a segment shorter than 1e-6).
double point_segment_distance(Point p, Point s1, Point s2);

// Clears `out`, then fills it with 0.0, 1.0 and every crossing parameter,
// without exact duplicates, ascending.
void get_line_segment_polygon_intersections_into(Point p1, Point p2, const Polygons& polygons,
                                                 std::vector<double>& out);
double get_segment_segment_distance(Point a, Point b, Point c, Point d);
bool does_line_segment_intersect_rect(Point p1, Point p2, const Rect& rect);
// n points from just after `from` to `to` at height z. Throws lib::ValueError
// when n exceeds kMaxInterpolatedPoints.
std::vector<Point3> interpolated_segment_3d(Point from, Point to, double z, std::size_t n);

std::optional<Point> get_line_line_intersection(Point p1, Point p2, Point p3, Point p4);
std::optional<Point> get_line_segment_intersection(Point p1, Point p2, Point p3, Point p4);
Point get_line_closest_point(Point line_p1, Point line_p2, Point p);

struct SegmentClosest {
  double t = 0.0;
  Point point;
  double dist_sq = 0.0;
};
SegmentClosest get_line_segment_closest_point(Point seg_p1, Point seg_p2, Point p);
double get_point_line_distance(Point point, Point line_p1, Point line_p2);
bool is_point_on_line_segment(Point point, Point seg_p1, Point seg_p2);
bool does_line_segment_intersect_circle(Point p1, Point p2, Point centre, double radius);
bool does_line_cross_polygon(Point a, Point b, const Polygon& ring);
double get_angle_at_vertex(Point p0, Point p1, Point p2);
double get_interior_angle(Point p0, Point p1, Point p2);
double get_line_segment_length(Point p1, Point p2);
std::pair<Point, Point> longest_line_through_point(Point pt, const Rect& bbox);

}  // namespace tolvik::geo::shape::line
