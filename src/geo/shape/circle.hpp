#pragma once
// Closed-form circle queries in the plane: intersections with circles and
// segments, circles of a given radius through a point touching a segment,
// and the circle-versus-rectangle, segment and projection tests.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::shape {

// 0, 1 or 2 points: the one right of c1 -> c2 first. Concentric circles give none.
std::vector<Point> get_circle_circle_intersections(Point c1, double r1, Point c2, double r2);

// Crossings of the segment p1-p2 with the circle, in order from p1.
std::vector<Point> get_line_circle_intersections(Point p1, Point p2, Point center, double radius);

// A circle of the requested radius through a point that touches a segment.
struct TangentCircle {
  Point center;
  Point tangent;  // on the segment, at the radius from the centre
};

// Up to four candidates: left offset line first, then right; a tangential
// solution is listed twice.
std::vector<TangentCircle> find_tangent_circle_centers(Point pass_through, Point seg_a, Point seg_b,
                                                       double radius);

struct PolylineTangentCircle {
  Point center;
  Point tangent;
  std::size_t segment = 0;
};

// The candidate whose tangent point lies nearest to the searched end of the
// polyline (its last vertex when from_end) and whose centre lies in the
// containment ring.
std::optional<PolylineTangentCircle> nearest_tangent_circle_on_polyline(Point point, const Polyline& polyline,
                                                                        bool from_end, const Polygon& containment,
                                                                        double radius);

// Touching the sides from inside counts as inside.
bool is_circle_inside_rect(Point center, double radius, const Rect& rect);
// True when the circle's outline meets the closed rectangle.
bool does_circle_intersect_rect(Point center, double radius, const Rect& rect);
// A segment inside the disk, or tangent to it, intersects.
bool line_segment_intersects_circle(Point p1, Point p2, Point circle_center, double circle_radius);
// None for a point at the centre; the radius is used as given.
std::optional<Point> project_point_onto_circle(Point point, Point center, double radius);

}  // namespace tolvik::geo::shape
