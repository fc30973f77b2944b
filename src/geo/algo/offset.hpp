#pragma once
// Growing and shrinking closed regions while their holes stay in place: one
// solid with its holes, a whole Geometry, repeated insets for pocketing, the
// region a tool centre may reach, and one most-open interior point.
#include <cstddef>
#include <utility>
#include <vector>

#include "geo/geometry.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo::offset {

using shape::polygon::JoinStyle;

// Passes of concentric_offsets: each keeps a whole Geometry, so a tiny step
// with an unbounded count would allocate without end.
inline constexpr std::size_t kMaxConcentricPasses = 100'000;

// One usable closed contour of grow_geometry.
struct ContourItem {
  std::vector<Point> points;      // closing duplicate dropped, at least 3
  std::size_t contour_index = 0;  // position among the valid contours
  double z = 0.0;                 // z of the contour's first command
};

// The solid offset by `delta`, minus its holes offset by -delta. Empty for a
// solid of 2 points or fewer.
Polygons offset_contour_group(const Polygon& solid, const Polygons& holes, JoinStyle join, double delta);

// Every closed solid of the geometry offset with its direct holes (MITER),
// rebuilt as closed line paths at the solid's z, solids in ascending contour
// order. Positive delta grows solids.
// The most vertices (after linearising the curves) one grow_geometry call
// offsets; above it the call raises ValueError "grow vertex count exceeds the
// limit of 1000000".
inline constexpr std::size_t kMaxGrowVertices = 1'000'000;
Geometry grow_geometry(const Geometry& geometry, double delta);

// Repeated grow_geometry(-step) steps, outermost first; stops at an empty
// inset or one whose area is below min_area. Empty for step <= 0 or
// max_passes 0. A non-finite step, or max_passes above kMaxConcentricPasses,
// raises lib::ValueError.
std::vector<Geometry> concentric_offsets(const Geometry& geometry, double step, std::size_t max_passes,
                                         double min_area);

// The boundary shrunk by radius minus the obstacles grown by radius (ROUND
// joins), with the sum of the rings' signed areas.
std::pair<Polygons, double> compute_inset_region(const Polygon& boundary, const Polygons& obstacles, double radius);

// At most one point: the best pole of inaccessibility of the top-level
// polygons around their nested ones, or, without nesting, the centroid of the
// deepest inward offset. Empty when regions is empty or step_over <= 0.
std::vector<Point> find_deepest_cores(const Polygons& regions, double step_over);

}  // namespace tolvik::geo::algo::offset
