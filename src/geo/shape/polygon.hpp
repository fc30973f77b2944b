#pragma once
// 2D polygons: the one gateway to Clipper2 (booleans, offsets, cleaning), and
// the measures, containment and proximity queries built beside it.
//
// Conventions: a polygon is implicitly closed (the first point is not
// repeated), counter-clockwise rings (y up) have positive signed area, and a
// polygon group is a flat list of rings whose windings combine by the
// non-zero rule in every boolean.
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::shape::polygon {

using geo::Point;
using geo::Polygon;
using geo::Polygons;
using geo::Rect;

// The fixed-point scaling at the Clipper2 boundary.
struct GeoScale {
  static constexpr double factor = 1e7;
  // Scaled, rounded half away from zero, saturated to int64 (NaN gives 0).
  static std::int64_t to_int(double v) noexcept;
  static double to_float(std::int64_t v) noexcept { return static_cast<double>(v) / factor; }
  // Lengths (offset distances, tolerances) are scaled without rounding.
  static double length(double v) noexcept { return v * factor; }
  // Areas on the scaled grid (units of 1e-14 mm^2) to mm^2.
  static double area_to_mm2(double grid_area) noexcept { return grid_area / (factor * factor); }
};

// Truncating conversion toward zero, saturated like GeoScale (NaN gives 0).
std::int64_t truncate_to_grid(double v) noexcept;

enum class JoinStyle : std::uint8_t { Miter = 0, Round = 1, Square = 2 };
enum class EndStyle : std::uint8_t { Butt = 0, Square = 1, Round = 2 };
enum class CornerType : std::uint8_t { Convex = 0, Concave = 1 };

// ---- Clipper2 gateway -------------------------------------------------------
// Every ring handed to Clipper2 must have finite coordinates; a NaN or an
// infinity raises lib::ValueError instead of becoming a bogus grid point.

std::optional<Polygon> clean_polygon(const Polygon& polygon, double tolerance);
// Positive offsets grow the region whatever the ring's orientation.
// A non-finite offset raises lib::ValueError.
Polygons offset_polygon(const Polygon& polygon, JoinStyle join, double offset);
Polygons offset_polyline(const Polyline& polyline, JoinStyle join, EndStyle end, double offset);
Polygons get_polygons_union(const Polygons& polygons);
Polygons get_polygons_difference(const Polygon& a, const Polygon& b);
Polygons get_polygons_intersection(const Polygon& a, const Polygon& b);
Polygons get_polygons_group_difference(const Polygons& subject, const Polygons& clip);
Polygons get_polygons_group_intersection(const Polygons& subject, const Polygons& clip);
// min_area is in squared grid units ((1e-7 mm)^2).
bool do_polygons_intersect(const Polygon& a, const Polygon& b, double min_area);
// Moves the group so that its smallest x and smallest y become 0.
std::tuple<Polygons, double, double> normalize_polygons(const Polygons& polygons);

// ---- Measures and containment ----------------------------------------------

double get_polygon_signed_area(const Polygon& polygon) noexcept;
double get_polygon_area(const Polygon& polygon) noexcept;
double get_polygon_perimeter(const Polygon& polygon) noexcept;
Rect get_polygon_bounds(const Polygon& polygon) noexcept;
std::vector<Rect> compute_polygon_bounds(const Polygons& polygons);
Rect get_polygon_group_bounds(const Polygons& polygons) noexcept;
Point get_polygon_centroid(const Polygon& polygon) noexcept;
Point get_polygon_vertex_centroid(const Polygon& polygon) noexcept;
bool is_polygon_clockwise(const Polygon& polygon) noexcept;
bool is_polygon_convex(const Polygon& polygon) noexcept;
// Counter-clockwise, strictly convex vertices only.
Polygon get_polygon_convex_hull(const std::vector<Point>& points);
// The boundary counts as inside.
bool is_point_in_polygon(const Polygon& polygon, double x, double y) noexcept;
// The boundary counts as outside.
bool is_point_strictly_inside_polygon(const Polygon& polygon, double x, double y) noexcept;

// ---- Proximity, corners and headings ---------------------------------------

struct ClosestPoint {
  double t = 0.0;  // along the winning edge, 0 at its start vertex
  Point point;
  double distance_squared = 0.0;
};

std::optional<ClosestPoint> get_polygon_closest_point(const Polygon& polygon, double x, double y) noexcept;
// Polygons of fewer than two points are skipped but keep their index.
std::optional<std::pair<std::size_t, ClosestPoint>> get_polygons_closest_point(const Polygons& polygons, double x,
                                                                               double y) noexcept;
// Negative inside material (inside a counter-clockwise ring and no clockwise one).
double get_signed_boundary_distance(const Polygons& polygons, double x, double y) noexcept;
double get_polygon_boundary_distance(const Polygon& a, const Polygon& b) noexcept;
std::vector<std::pair<Point, Point>> get_polygon_edges(const Polygon& polygon);

struct Corner {
  std::size_t index = 0;
  double interior_angle_deg = 0.0;
};
std::vector<Corner> find_polygon_corners(const Polygon& polygon, CornerType type, double threshold_deg);
// Distance from a point to the segment (not the infinite line).
double get_point_line_distance(Point point, Point line_start, Point line_end) noexcept;
// |a - b| < tolerance, strictly; NaN gives false.
inline bool is_almost_equal(double a, double b, double tolerance) noexcept { return std::fabs(a - b) < tolerance; }

// Outward direction at a boundary point, radians; 0.0 away from the boundary.
double get_polygon_heading_at(const Polygon& polygon, double x, double y) noexcept;

}  // namespace tolvik::geo::shape::polygon
