#pragma once
// Closed axis-aligned rectangle tests; the boundary belongs to the rectangle
// and no test requires min <= max.
#include "geo/types.hpp"

namespace tolvik::geo::shape::rect {

bool is_point_inside_rect(Point p, const Rect& r);
bool does_rect_contain_rect(const Rect& outer, const Rect& inner);
bool do_rects_intersect(const Rect& r1, const Rect& r2);

}  // namespace tolvik::geo::shape::rect
