#pragma once
// Operations that rewrite whole contours on top of the contour hierarchy:
// reversal, winding normalisation (solids counter-clockwise, holes
// clockwise), hole removal, closing open contours and connected components.
// Inputs are never changed; every result is a new Geometry.
#include <vector>

#include "geo/geometry.hpp"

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

}  // namespace tolvik::geo::algo
