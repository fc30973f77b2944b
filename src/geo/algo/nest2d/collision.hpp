#pragma once
// Overlap and containment tests of nesting: bounding boxes, then convex hulls,
// then the polygons themselves. Every ring is tested as a filled region.
#include <cstddef>

#include "geo/algo/spatial_grid.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo::nest2d {

using spatial_grid2d::SpatialGrid;

// Whether every ring of inner (of 3 points or more) lies inside outer.
bool is_contained(const Polygons& inner, const Polygon& outer);
// Whether candidate overlaps a polygon of placed by more than min_area
// (Clipper2 fixed-point area units).
bool does_any_overlap(const Polygon& candidate, const Polygons& placed, double min_area);

// Whether a line of one of a few fixed directions separates the points of a
// from those of b by more than GeoScale rounding can bridge: then their
// filled regions are apart and a Clipper2 intersection would be empty. False
// when unsure (also for coordinates too large to trust).
bool rings_clearly_apart(const Polygon& a, const Polygon& b) noexcept;

// Boxes are apart only when one's maximum is strictly below the other's minimum.
bool boxes_apart(const Rect& a, const Rect& b) noexcept;

// The three-level test of the candidate against placed part k with box
// placed_box. Hulls are used when both hull lists are non-empty; then
// placed_hulls_groups must hold entry k (std::out_of_range otherwise).
bool overlaps_placed_part(const Polygons& candidate_polys, const Polygons& candidate_hulls, const Rect& candidate_box,
                          const Polygons& placed_polys, const Rect& placed_box,
                          const std::vector<Polygons>& placed_hulls_groups, std::size_t k, double min_area);

// The placed parts examined are those the grid returns for the candidate's
// box (candidate_bbox, or the candidate's bounds when its x_min is not finite).
bool does_any_overlap_hierarchical_grid(const Polygons& candidate_polys, const Polygons& candidate_hulls,
                                        const std::vector<Polygons>& placed_polys_groups,
                                        const std::vector<Polygons>& placed_hulls_groups,
                                        const SpatialGrid& spatial_grid, const Rect& candidate_bbox, double min_area);

// Every placed part in list order; a part without points is skipped.
bool does_any_overlap_hierarchical(const Polygons& candidate_polys, const Polygons& candidate_hulls,
                                   const std::vector<Polygons>& placed_polys_groups,
                                   const std::vector<Polygons>& placed_hulls_groups, double min_area);

}  // namespace tolvik::geo::algo::nest2d
