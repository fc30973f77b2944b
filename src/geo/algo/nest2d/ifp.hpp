#pragma once
// Inner-fit polygons: the translations of a part's origin at which the part
// stays inside a bin, as the bin minus its no-go zones.
#include "geo/types.hpp"

namespace tolvik::geo::algo::nest2d {

// Outer rings and any hole rings, in Clipper2's order; empty when nothing fits.
Polygons inner_fit_polygon(const Polygon& bin, const Polygon& part);
// Vertex zones (part_neg at each bin vertex), then one edge zone per bin edge,
// beginning with the closing edge.
Polygons build_no_go_zones(const Polygon& bin, const Polygon& part_neg);
// Convex hull of part_neg placed at both ends of the edge p1->p2.
Polygon sweep_hull_for_edge(Point p1, Point p2, const Polygon& part_neg);

}  // namespace tolvik::geo::algo::nest2d
