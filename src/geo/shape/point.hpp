#pragma once
// Operations on single points and point sequences.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::shape::point {

// 4x4 affine matrix, column-major (element (r, c) at 4c + r); row 3 is not read.
using Matrix4 = std::array<double, 16>;

Point3 transform_point_3d(const Matrix4& matrix, Point3 p);
// Window mean of radius points each side, cut off at the ends. A radius of
// n - 1 or more already covers every point, so it is treated as n - 1.
std::vector<Point> get_points_moving_average(const std::vector<Point>& points, std::uint64_t radius);

Point3 get_midpoint_3d(Point3 p1, Point3 p2);
bool are_points_equal_3d(Point3 p1, Point3 p2, double tolerance);
// Centre and radius; radius -1.0 (centre at the origin) for collinear points.
std::pair<Point, double> get_circumcenter(Point a, Point b, Point c);
std::optional<Point3> get_circumcenter_3d(Point3 a, Point3 b, Point3 c);
Point rotate_point(Point p, double angle);
// Interpolates over point indices. Throws std::out_of_range for an empty
// sequence or an index past the end.
Point get_point_at_fraction(const std::vector<Point>& points, double fraction);

}  // namespace tolvik::geo::shape::point
