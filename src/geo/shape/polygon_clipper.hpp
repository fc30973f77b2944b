#pragma once
// Clipper2 path conversions at GeoScale. Include from .cpp files only, so the
// Clipper2 headers stay out of every public header.
#include <clipper2/clipper.h>

#include "geo/shape/polygon.hpp"

namespace tolvik::geo::shape::polygon {

// Each point scaled by GeoScale, no ring dropped, order kept. A non-finite
// coordinate raises lib::ValueError.
Clipper2Lib::Path64 polygon_to_path(const Polygon& polygon);
Clipper2Lib::Paths64 polygons_to_paths(const Polygons& polygons);
// Each point unscaled, order kept.
Polygon path_to_polygon(const Clipper2Lib::Path64& path);
Polygons paths_to_polygons(const Clipper2Lib::Paths64& paths);

}  // namespace tolvik::geo::shape::polygon
