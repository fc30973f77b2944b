#pragma once
// The wide sub-regions of a pocket that remain when its narrow passages are
// cut out, each with the centre and radius of its largest inscribed circle.
#include <vector>

#include "geo/types.hpp"
#include "ops/feature/narrow.hpp"

namespace tolvik::ops::feature::region {

using geo::Point;
using geo::Polygon;
using geo::Polygons;

struct Region {
  Polygon polygon;     // outer ring; the region's holes are not kept
  double area = 0.0;   // of the outer ring alone
  Point entry_pt;      // pole of inaccessibility, or the ring's centroid when there is none
  double r_max = 0.0;  // 0 with the centroid fallback
};

// The region of one ring and the holes inside it, its polygon left empty:
// its area, pole and largest inscribed radius.
Region measure_region(const Polygon& shell, const Polygons& holes);

// Largest area first; only regions the tool fits in (r_max >= tool_radius).
// Never fails: an input the passage analysis refuses yields no regions.
std::vector<Region> find_regions(const Polygon& boundary, const Polygons& islands, double tool_radius,
                                 double tolerance);
// The same from a passage analysis already made with that tool radius and
// tolerance and no minimum slot width, for callers that need the passages too.
std::vector<Region> regions_from_passages(const Polygon& boundary, const Polygons& islands, double tool_radius,
                                          const std::vector<narrow::NarrowRegion>& passages);

}  // namespace tolvik::ops::feature::region
