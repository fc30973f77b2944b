#pragma once
// Pieces shared by the record's cutting and splicing files.
#include <vector>

#include "geo/types.hpp"

namespace tolvik::ops::part::cleared_area::detail {

using geo::Point;
using geo::Polygon;
using geo::Polygons;

// How far a compacted ring may claim area the tool did not sweep, mm.
inline constexpr double kCompactionOverclaim = 0.005;

// One-sided Douglas-Peucker of a closed ring whose filled side is on its left.
Polygon simplify_inward(const Polygon& ring, double tol, double over);
// The same for an open piece of such a ring; its two ends stay.
std::vector<Point> simplify_chain_inward(const std::vector<Point>& chain, double tol, double over);
// The swept outline of a batch polyline (split where a mitred corner would overclaim).
Polygons batch_swept(const std::vector<Point>& points, double r);

}  // namespace tolvik::ops::part::cleared_area::detail
