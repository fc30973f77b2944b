#pragma once
// Open 2D polylines: trimming between two points, resampling, bounds, the
// closest edge and the corner analysis that splits traced centre lines.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::shape::polyline {

// Most points resample_polyline will produce; asking for more is refused.
inline constexpr double kMaxResamplePoints = 10'000'000.0;

// The stretch of `polyline` between the projections of a and b, always in the
// polyline's own direction.
Polyline trim_polyline_at(const Polyline& polyline, Point a, Point b);

// Splits every edge longer than max_len into equal pieces; a copy when
// max_len <= 0 (or not a number). Throws lib::ValueError past the point cap.
Polyline resample_polyline(const Polyline& polyline, double max_len);

// Trims sharp transition vertices off both ends of the ring subsequence
// (start, length); returns the new (start, length).
std::pair<std::size_t, std::size_t> trim_polyline_angular_ends(const Polygon& polygon, std::size_t start,
                                                               std::size_t length, double angle_threshold);

// Cuts the polyline at V-shaped junctions; each piece keeps the shared point.
std::vector<Polyline> split_polyline_at_v_junctions(const Polyline& polyline, double angle_threshold);

Rect get_polyline_bounds(const Polyline& polyline);

// (edge index, t) of the closest edge; none for fewer than two points.
std::optional<std::pair<std::size_t, double>> get_polyline_closest_point(const Polyline& polyline, Point point);

// Interior angle at v between the directions to p and q, in [0, pi].
double interior_angle(Point p, Point v, Point q);

}  // namespace tolvik::geo::shape::polyline
