#pragma once
// Circular arcs in XY with a clockwise flag (clockwise = N.z < 0 for a
// command). The arc core that path commands need (angle rules, chords, bounds,
// closest point) lives in geo/curve.hpp; the shape library names it here too.
#include <vector>

#include "geo/curve.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::shape {

using geo::ArcClosestPoint;
using geo::ArcSegment;
using geo::ArcSegments;
using geo::get_arc_bounds;
using geo::get_arc_closest_point;
using geo::get_arc_sweep;
using geo::is_angle_between;
using geo::kMaxArcSegments;
using geo::linearize_arc;
using geo::linearize_arc_capped;
using geo::normalize_angle;

// +1.0 for a left turn or straight on at the middle vertex (or fewer than
// three points), -1.0 for a right turn.
double get_polyline_turn_sign(const std::vector<Point>& points);

// Polyline from t_start to t_end around `center` on the side of t_mid (4 to 64 chords).
std::vector<Point> get_arc_through_point(Point t_start, Point t_end, Point t_mid, Point center, double radius);

// Conservative: the box corners, both ends and the mid-sweep point must each lie in some polygon.
bool is_arc_inside_polygons(bool clockwise, const Polygons& polygons, Point start, Point end, Point center_offset);
bool does_arc_intersect_rect(bool clockwise, const Rect& rect, Point start, Point end, Point center);
// Against the closed disk of radius circle_radius about circle_center.
bool does_arc_intersect_circle(bool clockwise, Point start, Point end, Point center, Point circle_center,
                               double circle_radius);
// Sign of the open chain's summed cross products about `center`; negative is clockwise.
bool is_arc_clockwise(const std::vector<Point>& points, Point center);

}  // namespace tolvik::geo::shape
