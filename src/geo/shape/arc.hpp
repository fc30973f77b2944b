#pragma once
// Circular arcs as a path command stores them: end point E, centre offset O
// from the start S (centre C = S + O) and plane normal N; the arc turns
// counter-clockwise about N. Start and end radius may differ (spiral) and z
// runs linearly from S.z to E.z (helix). Only linearize_arc and
// get_arc_closest_point read the 3D form; the rest work in XY with a
// clockwise flag (clockwise = N.z < 0 for a command).
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::shape {

using ArcSegment = std::pair<Point3, Point3>;
using ArcSegments = std::vector<ArcSegment>;

// Most segments one linearisation may produce.
inline constexpr std::size_t kMaxArcSegments = 1'000'000;

// Angle rules shared by every arc operation.
// Result in [0, 2pi).
double normalize_angle(double angle);
// Signed sweep from a_s to a_e; equal angles (within 1e-9) are a full turn.
double get_arc_sweep(double start_angle, double end_angle, bool clockwise);
// Ends included; equal start and end admit only that angle.
bool is_angle_between(double angle, double start, double end, bool clockwise);
// +1.0 for a left turn or straight on at the middle vertex (or fewer than
// three points), -1.0 for a right turn.
double get_polyline_turn_sign(const std::vector<Point>& points);

// Replaces `out` with the chords of the arc, the first starting at `start`.
// Throws lib::ValueError when `resolution` is not positive and finite or the
// chord count would exceed kMaxArcSegments.
void linearize_arc(Point3 end, Point3 center_offset, Point3 normal, Point3 start, double resolution,
                   ArcSegments& out);
// As linearize_arc for callers that must not fail: never throws; a resolution
// that is not positive gives two chords, and the count is capped at
// `max_segments` (coarser chords rather than unbounded work).
void linearize_arc_capped(Point3 end, Point3 center_offset, Point3 normal, Point3 start, double resolution,
                          ArcSegments& out, std::size_t max_segments = kMaxArcSegments);

// Exact XY box. Coincident start and end are not widened to a full circle.
Rect get_arc_bounds(bool clockwise, Point start, Point end, Point center_offset);

struct ArcClosestPoint {
  Point point;
  double t = 0.0;        // fraction of the sweep, in [0, 1]
  double dist_sq = 0.0;  // squared XY distance from the target
};
// None only for a spiral arc with non-finite input.
std::optional<ArcClosestPoint> get_arc_closest_point(Point3 end, Point3 center_offset, Point3 normal, Point3 start,
                                                     Point target);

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
