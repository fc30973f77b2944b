#pragma once
// Gravity compaction: slides each placed part down, then left, as far as it
// can go without overlapping another part or leaving the sheet.
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::nest2d {

// One (dx, dy) per group, both 0 or negative; the inputs are not changed.
// `cancel` is polled before each slide; true throws the Cancelled error.
std::vector<std::pair<double, double>> apply_gravity(const std::vector<Polygons>& placement_groups,
                                                     const Polygon& sheet_poly, double spacing,
                                                     const std::function<bool()>& cancel = {});
// How far polys can slide towards negative x (axis exactly "x") or negative y
// (any other axis); 0 or positive.
double find_max_slide(const Polygons& polys, const std::vector<Polygons>& other_polys_list, const Rect& sheet_bounds,
                      const Polygon& sheet_poly, double spacing, std::string_view axis);

// An axis-parallel rectangle (four corners on its bounds, its area theirs):
// containment in it, and the inner-fit region of a part in it, follow from
// the bounds alone.
bool is_axis_rectangle(const Polygon& p);

}  // namespace tolvik::geo::algo::nest2d
