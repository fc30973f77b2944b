#pragma once
// 3D polygons (implicitly closed rings of 3D points) and 3D polylines (open
// runs). Area, orientation, centroid x/y and the end tangent refer to the XY
// projection; lengths, bounds, closest points, walks, resampling, fillets and
// the edge-plane offset use all three coordinates.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::shape::polygon3d {

using Polygons3 = std::vector<Polygon3>;

// Most points resample_polyline_3d will write; asking for more is refused.
inline constexpr double kMaxResamplePoints = 10'000'000.0;

struct ClosestPoint3 {
  std::size_t polygon_index = 0;
  double t = 0.0;
  Point3 point;
  double distance_sq = 0.0;
};

// Per-point transforms about the origin; vertex order is kept.
Polygon3 flip_polygon_3d(const Polygon3& polygon, bool flip_h, bool flip_v, bool flip_z);
Polygons3 flip_polygons_3d(const Polygons3& polygons, bool flip_h, bool flip_v, bool flip_z);
Polygon3 scale_polygon_3d(const Polygon3& polygon, double sx, double sy, double sz);
// Counter-clockwise about the Z axis for a positive angle in degrees.
Polygon3 rotate_polygon_3d(const Polygon3& polygon, double angle_deg);
Polygons3 rotate_polygons_3d(const Polygons3& polygons, double angle_deg);
Polygon3 translate_polygon_3d(const Polygon3& polygon, double dx, double dy, double dz);
Polygons3 translate_polygons_3d(const Polygons3& polygons, double dx, double dy, double dz);

// Measures on the XY projection.
double get_polygon_signed_area_3d(const Polygon3& polygon);
double get_polygon_area_3d(const Polygon3& polygon);
// XY area centroid (vertex mean when the area vanishes) with the mean z.
Point3 get_polygon_centroid_3d(const Polygon3& polygon);
// Unit XY direction of the last segment; (1, 0) when it has none.
Point get_polyline_end_tangent_3d(const Polyline3& polyline);

// Measures in 3D.
double get_polygon_perimeter_3d(const Polygon3& polygon);
Rect3 get_polygon_bounds_3d(const Polygon3& polygon);
Rect3 get_polygon_group_bounds_3d(const Polygons3& polygons);
std::vector<std::pair<Point3, Point3>> get_polygon_edges_3d(const Polygon3& polygon);
std::optional<ClosestPoint3> get_polygons_closest_point_3d(const Polygons3& polygons, Point3 query);

Polyline3 deduplicate_polyline_3d(const Polyline3& polyline);
// Empties `out`, then writes every input point in order with evenly spaced
// points between them so that no piece is longer than max_len. A negative or
// NaN max_len inserts nothing; zero and counts past kMaxResamplePoints throw
// lib::ValueError.
void resample_polyline_3d(const Polyline3& polyline, bool is_closed, Polyline3& out, double max_len);
Polyline3 fillet_polyline_3d(const Polyline3& polyline, double radius);
// Moves every point by its edge-plane miter offset; as many points as the input.
Polyline3 offset_polyline_3d(const Polyline3& polyline, bool closed, double distance);

// Arc-length walks from a start point on the path. Throw lib::ValueError for
// short input or a start point off the path.
Point3 walk_along_polygon_3d(const Polygon3& polygon, Point3 start, bool forward, double distance);
Point3 walk_along_polyline_3d(const Polyline3& polyline, Point3 start, bool forward, double distance);

// Booleans, the closed offset and the hull run on the XY projection; every
// result point gets one height taken from the input's first point.
Polygons3 offset_polygon_3d(const Polygon3& polygon, double offset);
Polygons3 get_polygons_union_3d(const Polygons3& polygons);
Polygons3 get_polygons_difference_3d(const Polygon3& subject, const Polygon3& clip);
Polygons3 get_polygons_intersection_3d(const Polygon3& a, const Polygon3& b);
Polygons3 get_polygons_group_difference_3d(const Polygons3& subject, const Polygons3& clip);
Polygons3 get_polygons_group_intersection_3d(const Polygons3& subject, const Polygons3& clip);
// At most two points come back as a copy, each point keeping its own z.
Polygon3 get_polygon_convex_hull_3d(const Polygon3& polygon);

// Projection to XY and lifting back to one height, for the operations that run
// in the plane.
Polygon project(const Polygon3& polygon);
Polygons project_group(const Polygons3& polygons);
std::pair<Polygons, Polygons> project_subject_clip(const Polygons3& subject, const Polygons3& clip);
Polygons3 lift(const Polygons& polygons, double height);
Polygon3 lift_single(const Polygon& polygon, double height);
// z of the first point of the group's first polygon; 0.0 when that is empty.
double group_lift_height(const Polygons3& polygons);

}  // namespace tolvik::geo::shape::polygon3d
