#pragma once
// Minkowski-sum primitives on plain point lists: edge-pair convolution, the
// convex sum through a hull, the convex no-fit polygon and the bounding-box
// inner-fit rectangle.
#include "geo/types.hpp"

namespace tolvik::geo::algo::minkowski2d {

// The parallelogram swept by edge a_prev->a_cur along edge b_prev->b_cur:
// [a_prev + b_cur, a_prev + b_prev, a_cur + b_prev, a_cur + b_cur].
Polygon convolve_two_segments(Point a_prev, Point a_cur, Point b_prev, Point b_cur);
// n * m four-point pieces (i outer, j inner; the first edge is the closing one),
// or none when either sequence has fewer than 2 points.
Polygons convolve_point_sequences(const Polygon& seq_a, const Polygon& seq_b);
// The convex hull of every pairwise sum: at most one polygon.
Polygons get_polygon_minkowski_sum_convex(const Polygon& poly_a, const Polygon& poly_b);
// Convex no-fit polygon in positions of the tool's first vertex.
Polygons get_no_fit_polygon(const Polygon& subject, const Polygon& tool);
// Translations that keep inner's bounding box inside outer's: one rectangle.
Polygons get_inner_fit_polygon(const Polygon& outer, const Polygon& inner);

}  // namespace tolvik::geo::algo::minkowski2d
