#pragma once
// A tool-centre position for a vertical plunge into material already cleared,
// as close as possible to a wished position.
#include <optional>

#include "geo/types.hpp"

namespace tolvik::ops::feature::near {

using geo::Point;
using geo::Polygon;
using geo::Polygons;

// `near` itself when it is a valid plunge position, else the valid region's
// closest boundary point within `search_radius`, else none. None when the
// tool radius or the search radius is not finite.
std::optional<Point> find_plunge_point(const Polygons& cleared_polygons, const Polygon& boundary,
                                       const Polygons& islands, Point near, double tool_radius, double search_radius);

}  // namespace tolvik::ops::feature::near
