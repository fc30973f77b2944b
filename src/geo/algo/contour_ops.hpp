#pragma once
// Operations that rewrite whole contours on top of the contour hierarchy:
// reversal, winding normalisation (solids counter-clockwise, holes
// clockwise), hole removal, closing open contours and connected components.
// Inputs are never changed; every result is a new Geometry.
#include <cstddef>
#include <vector>

#include "geo/geometry.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo {

// The contour traversed backwards: a Move to its last end point, then one
// command per input command back to the previous end point (arcs keep their
// centre and flip their normal, Beziers swap their control points). Interior
// Moves emit nothing, so further subpaths follow on without a jump. A contour
// that is empty or does not start with a Move comes back as a copy.
Geometry reverse_contour(const Geometry& contour);

// One contour per input, in order: valid contours at even depth run
// counter-clockwise, at odd depth clockwise; invalid ones are copied
// unchanged, except empty ones, which are dropped.
std::vector<Geometry> normalize_winding_orders(const std::vector<const Geometry*>& contours);
std::vector<Geometry> normalize_winding_orders(const std::vector<Geometry>& contours);

// The normalised contours that run counter-clockwise with area above 1e-9:
// outer boundaries and the islands inside holes.
std::vector<Geometry> filter_to_external_contours(const std::vector<const Geometry*>& contours);
std::vector<Geometry> filter_to_external_contours(const std::vector<Geometry>& contours);

// The geometry without its holes: the external closed contours (counter-
// clockwise) first, then every contour that is not closed, unchanged.
Geometry remove_inner_edges(const Geometry& geometry);

// Every contour that is not closed gets a Line back to its first end point.
Geometry close_all_contours(const Geometry& geometry);

// The valid contours grouped into connected components by containment of
// first vertices, one Geometry per component. Contours that are not valid
// belong to none; a geometry of a single contour comes back as one copy.
std::vector<Geometry> split_into_components(const Geometry& geometry);

// How the closed rings of a drawing fill, whatever their nesting and whether
// they touch or cross: a ring's depth is the number of other rings that cover
// it (shared edges and corners allowed); even depth bounds material, odd depth
// is a hole in it. Unlike the hierarchy's one-point test this reads a ring by
// its whole area, so a hole drawn against its outline stays a hole.
struct RingFill {
  std::vector<bool> usable;                     // at least 3 points and area above the floor
  std::vector<std::size_t> depth;               // the number of rings covering each ring
  std::vector<std::vector<std::size_t>> holes;  // the rings one deeper that lie in each ring, in ring order
  bool crossing = false;                        // two rings overlap, neither covering the other
  bool twice = false;                           // two rings cover each other; the earlier is the container
};
// Rings of area `min_area` or less take no part.
RingFill read_ring_fill(const Polygons& rings, double min_area);

// The material of the fill: every ring of even depth less its holes, the
// overlapping pieces united (crossing shapes are one piece of material).
Polygons filled_region(const Polygons& rings, const RingFill& fill);

}  // namespace tolvik::geo::algo
