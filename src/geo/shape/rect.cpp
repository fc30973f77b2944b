/*
 * Answers point, containment and overlap questions by comparing coordinates alone.
 */
#include "geo/shape/rect.hpp"

namespace tolvik::geo::shape::rect {

bool is_point_inside_rect(Point p, const Rect& r) {
  return r.x_min <= p.x && p.x <= r.x_max && r.y_min <= p.y && p.y <= r.y_max;
}

bool does_rect_contain_rect(const Rect& outer, const Rect& inner) {
  return outer.x_min <= inner.x_min && outer.y_min <= inner.y_min && inner.x_max <= outer.x_max &&
         inner.y_max <= outer.y_max;
}

// Rectangles miss each other when one ends before the other starts on some axis; a NaN side cannot
// separate them.
bool do_rects_intersect(const Rect& r1, const Rect& r2) {
  return !(r1.x_min > r2.x_max || r2.x_min > r1.x_max || r1.y_min > r2.y_max || r2.y_min > r1.y_max);
}

}  // namespace tolvik::geo::shape::rect
