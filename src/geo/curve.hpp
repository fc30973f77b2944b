#pragma once
// The curve math under path commands: circular arcs and cubic Béziers as a
// command stores them. The shape library builds its curve queries on these.
//
// Arcs: end point E, centre offset O from the start S (centre C = S + O) and
// plane normal N; the arc turns counter-clockwise about N. Start and end radius
// may differ (spiral) and z runs linearly from S.z to E.z (helix). Only the
// linearisations and get_arc_closest_point read the 3D form; get_arc_bounds
// works in XY with a clockwise flag (clockwise = N.z < 0 for a command).
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo {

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

}  // namespace tolvik::geo

// Cubic Bézier curves in Bernstein form: P0 at t = 0, P3 at t = 1.
namespace tolvik::geo::bezier {

// Upper bound on fixed-step linearisation; a step count derived from a huge
// length must not turn into an unbounded allocation.
inline constexpr std::size_t kMaxLinearizeSteps = 1'000'000;

using Segment3 = std::pair<Point3, Point3>;

struct ClosestPoint {
  Point point;
  double t = 0.0;
  double dist_sq = 0.0;
};

// One coordinate at t. Inline with point_at: the length sums and root
// searches of the shape library evaluate the curve in their inner loops.
inline double bernstein(double a, double b, double c, double d, double t) {
  double s = 1.0 - t;
  return s * s * s * a + 3.0 * s * s * t * b + 3.0 * s * t * t * c + t * t * t * d;
}

inline Point point_at(Point p0, Point p1, Point p2, Point p3, double t) {
  return {bernstein(p0.x, p1.x, p2.x, p3.x, t), bernstein(p0.y, p1.y, p2.y, p3.y, t)};
}

inline Point3 point_at(Point3 p0, Point3 p1, Point3 p2, Point3 p3, double t) {
  return {bernstein(p0.x, p1.x, p2.x, p3.x, t), bernstein(p0.y, p1.y, p2.y, p3.y, t),
          bernstein(p0.z, p1.z, p2.z, p3.z, t)};
}

// Throws lib::ValueError when num_steps exceeds kMaxLinearizeSteps.
std::vector<Segment3> linearize_bezier(Point3 p0, Point3 p1, Point3 p2, Point3 p3, std::size_t num_steps);
Rect get_bezier_bounds(Point p0, Point p1, Point p2, Point p3);
void _add_axis_extrema(std::vector<double>& values, double a, double b, double c, double d);
// Extent of each curve in one coordinate. Throws lib::ValueError when the four
// arrays differ in length.
std::pair<std::vector<double>, std::vector<double>> compute_cubic_bezier_bounds_1d(std::span<const double> p0s,
                                                                                   std::span<const double> p1s,
                                                                                   std::span<const double> p2s,
                                                                                   std::span<const double> p3s);
ClosestPoint get_bezier_closest_point(Point start, Point control1, Point control2, Point end, double x, double y);

}  // namespace tolvik::geo::bezier
