#pragma once
// Cubic Bézier curves in Bernstein form: P0 at t = 0, P3 at t = 1. The
// evaluation, bounds, closest point and fixed-step chords that path commands
// need live in geo/curve.hpp; the shape library names them here too.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "geo/curve.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::shape::bezier {

using geo::bezier::_add_axis_extrema;
using geo::bezier::ClosestPoint;
using geo::bezier::compute_cubic_bezier_bounds_1d;
using geo::bezier::get_bezier_bounds;
using geo::bezier::get_bezier_closest_point;
using geo::bezier::kMaxLinearizeSteps;
using geo::bezier::linearize_bezier;
using geo::bezier::point_at;
using geo::bezier::Segment3;

// Upper bound on the depth of adaptive halving (at most 2^depth pieces).
inline constexpr unsigned kMaxAdaptiveSubdivisions = 20;
// Chord count bound of the length estimate, so an infinite or huge control
// polygon cannot make the sum run for ever.
inline constexpr std::size_t kMaxLengthSteps = 1'000'000;

struct Cubic {
  Point p0, p1, p2, p3;
};

struct TangentCircle {
  Point centre;
  Point tangent_point;
  double t = 0.0;
};

void flatten_bezier(Point3 p0, Point3 p1, Point3 p2, Point3 p3, double tolerance_sq, unsigned depth,
                    std::vector<Point3>& out);
double get_bezier_flatness_sq(Point3 a, Point3 b, Point3 c, Point3 d);
// No tolerance means a squared tolerance of 1e-4.
std::vector<Point3> linearize_bezier_segment(Point3 p0, Point3 p1, Point3 p2, Point3 p3,
                                             std::optional<double> tolerance = std::nullopt);
double get_bezier_length(Point p0, Point c1, Point c2, Point p1);
bool is_bezier_inside_polygons(Point p0, Point p1, Point p2, Point p3, const Polygons& polygons);
std::vector<double> get_bezier_rect_intersections(Point p0, Point p1, Point p2, Point p3, const Rect& rect);

// De Casteljau at t (not clamped), in lerp form.
std::pair<Cubic, Cubic> split_bezier(Point p0, Point p1, Point p2, Point p3, double t);
std::vector<Cubic> clip_bezier_with_rect(Point p0, Point p1, Point p2, Point p3, const Rect& rect);
Point convert_cubic_bezier_to_quadratic(Point p0, Point p1, Point p2, Point p3);
bool is_bezier_flat(Point p0, Point p1, Point p2, Point p3, double tolerance_sq);
// Throws lib::ValueError when max_subdivisions exceeds kMaxAdaptiveSubdivisions.
std::vector<Point> linearize_bezier_adaptive(Point p0, Point p1, Point p2, Point p3, double tolerance_sq,
                                             unsigned max_subdivisions);
double get_perpendicular_dist_sq(Point3 pt, Point3 origin, Point3 v, double norm_sq);
std::optional<Cubic> fit_cubic_bezier(const std::vector<Point>& points);
std::optional<TangentCircle> nearest_tangent_circle_on_bezier(Point point, const Cubic& bezier, double radius);

}  // namespace tolvik::geo::shape::bezier
