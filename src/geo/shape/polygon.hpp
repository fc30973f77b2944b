#pragma once
// 2D polygons: the one gateway to Clipper2 (booleans, offsets, cleaning), and
// the measures, containment and proximity queries built beside it.
//
// Conventions: a polygon is implicitly closed (the first point is not
// repeated), counter-clockwise rings (y up) have positive signed area, and a
// polygon group is a flat list of rings whose windings combine by the
// non-zero rule in every boolean.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "geo/matrix.hpp"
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
  // The largest coordinate and the largest offset distance, in mm, that reach
  // Clipper2. Clipper2 is exact within 2^61 grid units; a coordinate and an
  // offset of this size each still add up within it.
  static constexpr double max_length = 1e11;
};

// Raises lib::ValueError "<what> must lie within ±1e+11 mm, got <value>" when
// |value| exceeds GeoScale::max_length or is NaN: for callers that hand a
// caller's number to an offset and want the message to name it.
void require_grid_length(double value, const char* what);

// Truncating conversion toward zero, saturated like GeoScale (NaN gives 0).
std::int64_t truncate_to_grid(double v) noexcept;

enum class JoinStyle : std::uint8_t { Miter = 0, Round = 1, Square = 2 };
enum class EndStyle : std::uint8_t { Butt = 0, Square = 1, Round = 2 };
enum class CornerType : std::uint8_t { Convex = 0, Concave = 1 };

// ---- Clipper2 gateway -------------------------------------------------------
// Every ring handed to Clipper2 must have finite coordinates within
// ±GeoScale::max_length, and every offset distance must lie within it too;
// anything else raises lib::ValueError instead of becoming a saturated grid
// point whose differences overflow inside Clipper2.

std::optional<Polygon> clean_polygon(const Polygon& polygon, double tolerance);
// Positive offsets grow the region whatever the ring's orientation.
// A non-finite offset raises lib::ValueError.
Polygons offset_polygon(const Polygon& polygon, JoinStyle join, double offset);
// The chord error of round joins on an offset that a tool centre follows, mm.
// Clipper2's own arcs deviate by a share of the distance (1/500), so a large
// tool's centre path would reach closer to a corner than the tool radius.
inline constexpr double kToolPathChordError = 0.01;
// The same offset with round-join chords no farther than max_chord_error (mm)
// from the true arc; where Clipper2's own arcs are finer they are kept.
Polygons offset_polygon_within(const Polygon& polygon, JoinStyle join, double offset, double max_chord_error);
Polygons offset_polyline(const Polyline& polyline, JoinStyle join, EndStyle end, double offset);
Polygons get_polygons_union(const Polygons& polygons);
// The union for a caller that can cancel: a group of more than
// kUnionBatchPoints points is united in batches of about that many and the
// results in pairs, with `cancelled` asked before each (true throws
// TolvikError Cancelled); the region is the same, its vertices where two
// batches cross may lie a grid unit apart from the one-pass union's.
inline constexpr std::size_t kUnionBatchPoints = std::size_t{1} << 14;
Polygons get_polygons_union(const Polygons& polygons, const std::function<bool()>& cancelled);
// The same region with the group as subject alone (given as its own clip too,
// every edge is doubled and every crossing fourfold inside Clipper2). A group
// of more than kUnionBatchPoints points is united as a cascade: rings in Z
// order of their box centres, about kUnionLeafPoints points a batch, then the
// results in neighbouring pairs, `cancelled` asked before each. The rings may
// start at another vertex, come in another order, or part where the region
// touches itself at a point; where batches cross, vertices may lie a grid
// unit apart from the one-pass union's.
inline constexpr std::size_t kUnionLeafPoints = 256;
Polygons get_polygons_union_single(const Polygons& polygons, const std::function<bool()>& cancelled = {});
// The group united by get_polygons_union_single when it holds more than
// kUnionBatchPoints points, else the group itself (the same region either
// way). One boolean of two large crossing groups meets every crossing of
// both in one sweep; their cascaded unions leave only the outlines to cross.
Polygons unite_if_large(const Polygons& group);
// The same region without the vertices that lie straight between their
// neighbours, so that a chain of pieces along one line stays a short ring.
Polygons get_polygons_union_outline(const Polygons& polygons);
// The union of many overlapping rings taken two neighbours (in list order) at
// a time, level by level, each level with get_polygons_union_outline when
// `outline`. One union of rings that nearly all meet one another (the pieces
// of a straight passage, the sweeps of a tight turn under a wide tool) costs
// time quadratic in their count; each pair's union stays small.
Polygons get_polygons_union_pairwise(Polygons rings, bool outline = false);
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
// The same measures of points held elsewhere (a numpy array's buffer).
double get_polygon_signed_area(std::span<const Point> polygon) noexcept;
double get_polygon_perimeter(std::span<const Point> polygon) noexcept;
Rect get_polygon_bounds(std::span<const Point> polygon) noexcept;
bool is_point_in_polygon(std::span<const Point> polygon, double x, double y) noexcept;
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

// The point of the edge a-b closest to q; the closest-point and boundary
// distance functions measure every edge with it.
ClosestPoint project_on_edge(Point a, Point b, Point q) noexcept;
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

// ---- Transforms (about the origin; vertex order kept) ----------------------

Polygon flip_polygon(const Polygon& polygon, bool flip_h, bool flip_v);
Polygons flip_polygons(const Polygons& polygons, bool flip_h, bool flip_v);
Polygon scale_polygon(const Polygon& polygon, double sx, double sy);
// Counter-clockwise for a positive angle in degrees.
Polygon rotate_polygon(const Polygon& polygon, double angle_deg);
Polygons rotate_polygons(const Polygons& polygons, double angle_deg);
Polygon translate_polygon(const Polygon& polygon, double dx, double dy);
Polygons translate_polygons(const Polygons& polygons, double dx, double dy);
Rect translate_bounds(const Rect& bounds, double dx, double dy) noexcept;
// Every point mapped as Matrix::apply maps it; no projective division.
Polygons transform_polygons(const Polygons& polygons, const Matrix& matrix);
// n points counter-clockwise from angle 0. n above kMaxCirclePoints raises lib::ValueError.
inline constexpr std::uint64_t kMaxCirclePoints = 1'000'000;
Polygon get_circle_polygon(Point center, double radius, std::uint64_t n);
// The cleaned ring, or the points unchanged when cleaning leaves too few.
std::optional<Polygon> get_polygon_from_points(const std::vector<Point>& points, double tolerance);

// ---- Tool sweeps and path tests --------------------------------------------

// The miter point of the lines v + off_a + t*dir_a and v + off_b + s*dir_b.
Point get_miter_offset_intersection(Point v, Point off_a, Point dir_a, Point off_b, Point dir_b) noexcept;
// A rectangle and the two end disks, not merged (one disk for a zero-length segment).
Polygons get_segment_swept_polygon(Point a, Point b, double radius);
// One outline ring of the disk swept along an open path; repeated points are skipped.
Polygons get_polyline_swept_polygon(const std::vector<Point>& path, double radius);
// `bounds` holds one Rect per obstacle (compute_polygon_bounds), computed once by the caller.
bool does_path_sweep_intersect_polygon(const std::vector<Point>& path, const Polygons& obstacles,
                                       const std::vector<Rect>& bounds, double radius);
bool is_path_confined_to_boundary(const std::vector<Point>& path, const Polygon& boundary, double clearance);
class RingGrid;
// The same test against the edge grid of the boundary alone (a RingGrid of
// {boundary}, usable, of a ring of 3 or more points), made once for many paths.
bool is_path_confined_to_boundary(const std::vector<Point>& path, const RingGrid& boundary_grid, double clearance);
bool does_polygon_enclose_circle_impl(const Polygon& polygon, const std::optional<Rect>& bounds, Point center,
                                      double radius);

// ---- Walking, resampling and entry edges -----------------------------------

// Visits every stride-th vertex index from `start` (reduced mod n), forward or
// backward, and returns the first value `visit` produces.
template <class Visit>
auto walk_polygon_vertices(const Polygon& polygon, std::size_t start, bool forward, std::size_t stride, Visit&& visit)
    -> decltype(visit(std::size_t{})) {
  const std::size_t n = polygon.size();
  if (n < 3 || stride == 0) return {};
  const std::size_t s = start % n;
  for (std::size_t k = 0; k < n; k += stride) {
    const std::size_t index = forward ? (s + k) % n : (s + n - k) % n;
    if (auto hit = visit(index)) return hit;
  }
  return {};
}

// The vertex nearest to `point`, the lowest index on ties; 0 for an empty polygon.
std::size_t find_nearest_vertex(const Polygon& polygon, Point point) noexcept;

// No step longer than `spacing` (positive and finite, else lib::ValueError);
// more than kMaxResamplePoints points raises lib::ValueError.
inline constexpr double kMaxResamplePoints = 10'000'000;
Polygon resample_polygon(const Polygon& polygon, double spacing);
// Opening by a disk of radius r_min: inward miter offset, then outward round offset.
Polygons apply_minimum_curvature(const Polygon& polygon, double r_min);
// Edges whose midpoints lie farther than dist_tol from every boundary.
std::vector<std::size_t> find_entry_edges(const Polygon& polygon, const Polygons& boundaries, double dist_tol);

}  // namespace tolvik::geo::shape::polygon
