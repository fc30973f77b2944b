/*
 * Builds an Ops with one command per point, in point order; an empty polyline yields only the
 * state's commands, or nothing with a null state.
 */
#include "ops/convert/polyline.hpp"

namespace tolvik::ops::convert {

container::Ops from_polyline(const std::vector<geo::Point3>& points, bool move_first, const State* state) {
  container::Ops ops;
  if (state) ops.apply_state(*state);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const geo::Point3& p = points[k];
    if (k == 0 && move_first)
      ops.move_to(p.x, p.y, p.z);
    else
      ops.line_to(p.x, p.y, p.z);
  }
  return ops;
}

}  // namespace tolvik::ops::convert
