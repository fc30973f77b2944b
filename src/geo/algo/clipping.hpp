#pragma once
// Clipping of single straight segments against polygon regions and an
// axis-aligned rectangle, and the float <-> fixed-point polygon conversion.
// Every ring of a region group counts as a region of its own.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo {

// A kept parameter interval (t0, t1) of a segment, 0 <= t0 < t1 <= 1.
using TRange = std::pair<double, double>;
using Segment2 = std::pair<Point, Point>;
using Segment3D = std::pair<Point3, Point3>;

// Ascending, non-overlapping ranges of p1-p2 lying inside (keep_inside) or
// outside the regions; touching ranges are reported separately.
std::vector<TRange> compute_kept_t_ranges(Point p1, Point p2, const Polygons& regions, bool keep_inside);

std::vector<Segment2> clip_line_segment_with_polygons_2d(Point p1, Point p2, const Polygons& regions);
std::vector<Segment2> subtract_polygons_from_line_segment_2d(Point p1, Point p2, const Polygons& regions);
// The ranges come from the XY projection; z is interpolated with them.
std::vector<Segment3D> clip_line_segment_with_polygons(Point3 p1, Point3 p2, const Polygons& regions);
std::vector<Segment3D> subtract_polygons_from_line_segment(Point3 p1, Point3 p2, const Polygons& regions);

// Cohen-Sutherland; none when the segment lies wholly outside.
std::optional<Segment2> clip_line_segment_with_rect_2d(Point p1, Point p2, const Rect& rect);
// XY clipped as above, z linear along the XY projection.
std::optional<Segment3D> clip_line_segment_with_rect(Point3 p1, Point3 p2, const Rect& rect);

using ClipperPoint = std::pair<std::int64_t, std::int64_t>;
// Coordinates times 1e7, truncated toward zero and saturated (NaN gives 0).
std::vector<ClipperPoint> to_clipper(const Polygon& polygon);
std::vector<Point> from_clipper(const std::vector<ClipperPoint>& polygon);

}  // namespace tolvik::geo::algo
