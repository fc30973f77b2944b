/*
 * Decides enclosure by cheap rejection first: boxes, then intersections, then the winding of a
 * single point of b. The order matters, since one point can stand for the path it lies on only
 * once intersections are ruled out.
 */
#include "geo/algo/enclosure.hpp"

#include "geo/algo/analysis.hpp"
#include "geo/algo/contour.hpp"
#include "geo/algo/intersect.hpp"
#include "geo/shape/polygon.hpp"

namespace tolvik::geo::algo {

bool does_enclose(const Geometry& a, const Geometry& b) {
  if (a.empty() || b.empty()) return false;
  const Rect ra = geometry_rect(a), rb = geometry_rect(b);
  // Written so that NaN fails the test.
  if (!(rb.x_min >= ra.x_min && rb.y_min >= ra.y_min && ra.x_max >= rb.x_max && ra.y_max >= rb.y_max)) return false;
  if (data_intersect(a.commands, b.commands, false, true)) return false;

  const std::vector<std::vector<Point3>> lists = b.segments();
  const Point p = lists.front().front().xy();

  const std::vector<Geometry> contours = split_into_contours(a);
  // A point inside a counter-clockwise outline and its clockwise hole sums to 1 - 1 = 0, which is
  // not enclosed. Contours of near-zero area add nothing.
  int winding = 0;
  for (const ValidContour& vc : get_valid_contours_data(contours)) {
    if (!shape::polygon::is_point_in_polygon(vc.vertices, p.x, p.y)) continue;
    const double area = get_subpath_area_from_array(vc.contour->commands, 0);
    if (area > 1e-9)
      ++winding;
    else if (area < -1e-9)
      --winding;
  }
  return winding > 0;
}

}  // namespace tolvik::geo::algo
