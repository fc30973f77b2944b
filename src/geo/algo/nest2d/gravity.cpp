/*
 * Compacts a layout by repeated passes that slide each group towards low y, then low x. For each
 * group the room to the sheet's low side is measured, and a search with halving steps finds a free
 * position within it, tested against the other groups and the sheet. Moves are applied to a
 * working copy at once, so later groups in a pass see the new positions, and are summed into one
 * offset per group. Where the sheet's size allows, a spatial grid narrows the neighbours to test;
 * its entries must stay in step with the stored boxes.
 */
#include "geo/algo/nest2d/gravity.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "geo/algo/nest2d/collision.hpp"
#include "geo/algo/spatial_grid.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo::nest2d {

namespace poly = geo::shape::polygon;

namespace {

// Slides up to this length are not applied, so tiny gains do not keep the cycles running.
constexpr double kMoveThreshold = 0.01;
constexpr double kResolution = 0.1;
constexpr double kStepFactor = 0.5;
constexpr int kMaxCycles = 10;
constexpr double kOverlapArea = 1.0;

// Tests run from cheap to costly: bounding boxes, then clear separation, then true intersection,
// and the sheet last. other_boxes must match others index by index. Rings with fewer than three
// points are skipped as obstacles and as moving rings.
bool is_free(const Polygons& moved, const Polygons& others, const std::vector<Rect>& other_boxes,
             const Polygon& sheet_poly, bool sheet_is_rect) {
  for (const auto& ring : moved) {
    if (ring.size() < 3) continue;
    const Rect rb = poly::get_polygon_bounds(ring);
    for (std::size_t k = 0; k < others.size(); ++k) {
      if (others[k].size() < 3 || boxes_apart(rb, other_boxes[k])) continue;
      if (!rings_clearly_apart(ring, others[k]) && poly::do_polygons_intersect(ring, others[k], kOverlapArea))
        return false;
    }
  }
  if (sheet_is_rect) {
    // is_contained's own bounds test, without its polygon difference.
    if (moved.empty()) return false;
    const Rect i = poly::get_polygon_group_bounds(moved);
    const Rect o = poly::get_polygon_bounds(sheet_poly);
    // The margin of 1e-6 lets a part lying flush with the sheet's edge count as inside despite
    // rounding.
    return !(o.x_max + 1e-6 < i.x_max || i.x_min < o.x_min - 1e-6 || o.y_max + 1e-6 < i.y_max ||
             i.y_min < o.y_min - 1e-6);
  }
  return is_contained(moved, sheet_poly);
}

// The longest slide towards the sheet's low side, at most max_dist, at which
// the moved part is free: halving steps down to the resolution.
double longest_free_slide(const Polygons& polys, const Polygons& others, const Polygon& sheet_poly, double max_dist,
                          bool along_x) {
  // Computed once, since the other groups stand still while the trials vary.
  const std::vector<Rect> other_boxes = poly::compute_polygon_bounds(others);
  const bool rect = is_axis_rectangle(sheet_poly);
  // Each trial moves the original rings by the whole distance, so rounding does not build up from
  // step to step.
  auto free_at = [&](double trial) {
    const Polygons moved =
        along_x ? poly::translate_polygons(polys, -trial, 0.0) : poly::translate_polygons(polys, 0.0, -trial);
    return is_free(moved, others, other_boxes, sheet_poly, rect);
  };
  // An infinite distance halves for ever without reaching the resolution.
  if (!std::isfinite(max_dist))
    throw lib::ValueError("the slide distance must be finite; the part or sheet coordinates are out of range");
  double best = 0.0;
  // A distance no longer than the resolution gives 0 without a trial.
  if (max_dist > kResolution) {
    // The first trial is the full distance. With max_dist 8 and positions blocked beyond 5.3, 8
    // fails, 4 succeeds, 6 fails, 5 succeeds, 5.5 fails, 5.25 succeeds and 5.375 fails; the next
    // step, 0.0625, is below the resolution, so the result is 5.25.
    double step = max_dist;
    do {
      // A step below the spacing of doubles at best no longer advances the
      // trial; retrying it would loop for ever.
      for (double trial = best + step; trial <= max_dist && trial > best; trial = best + step) {
        if (!free_at(trial)) break;
        best = trial;
      }
      step *= kStepFactor;
    } while (step > kResolution);
  }
  return best;
}

}  // namespace

double find_max_slide(const Polygons& polys, const std::vector<Polygons>& other_polys_list, const Rect& sheet_bounds,
                      const Polygon& sheet_poly, double spacing, std::string_view axis) {
  if (!std::isfinite(spacing)) throw lib::ValueError("spacing must be finite");
  if (!std::isfinite(sheet_bounds.x_min) || !std::isfinite(sheet_bounds.y_min))
    throw lib::ValueError("sheet_bounds must be finite");
  const bool along_x = axis == "x";
  const Rect b = poly::get_polygon_group_bounds(polys);
  const double lo = along_x ? b.x_min : b.y_min;
  const double sheet_lo = along_x ? sheet_bounds.x_min : sheet_bounds.y_min;
  // Spacing is kept from the sheet's low side: a part starting at 12 on a sheet starting at 0 with
  // spacing 2 may slide 10.
  const double max_dist = lo - (sheet_lo + spacing);
  // The negated test also returns 0 for NaN. A part already past the limit has a negative distance
  // and is not pushed back.
  if (!(max_dist >= kMoveThreshold)) return 0.0;

  Polygons others;
  for (const auto& group : other_polys_list) others.insert(others.end(), group.begin(), group.end());
  return longest_free_slide(polys, others, sheet_poly, max_dist, along_x);
}

namespace {

// find_max_slide of group i against the other groups, looking only at those
// whose bounds meet the box the slide sweeps: the others are apart from the
// part at every trial, so the result is the same.
double slide_indexed(std::size_t i, const std::vector<Polygons>& work, const spatial_grid2d::SpatialGrid& grid,
                     const Rect& sheet_bounds, const Polygon& sheet_poly, double spacing, bool along_x) {
  const Polygons& polys = work[i];
  const Rect b = poly::get_polygon_group_bounds(polys);
  const double lo = along_x ? b.x_min : b.y_min;
  const double sheet_lo = along_x ? sheet_bounds.x_min : sheet_bounds.y_min;
  const double max_dist = lo - (sheet_lo + spacing);
  if (!(max_dist >= kMoveThreshold)) return 0.0;
  // The box is stretched on its low side by the full distance, so it covers the part at every
  // trial: y from 12 to 15 with a distance of 10 becomes 2 to 15.
  Rect swept = b;
  (along_x ? swept.x_min : swept.y_min) -= max_dist;
  Polygons others;
  std::vector<std::size_t> near = grid.query(swept);
  // Sorting puts the neighbours in group order, the order find_max_slide uses, whatever order the
  // grid returns.
  std::sort(near.begin(), near.end());
  // The group is in the grid itself and would block its own slide if it were not left out.
  for (const std::size_t k : near)
    if (k != i) others.insert(others.end(), work[k].begin(), work[k].end());
  return longest_free_slide(polys, others, sheet_poly, max_dist, along_x);
}

}  // namespace

std::vector<std::pair<double, double>> apply_gravity(const std::vector<Polygons>& placement_groups,
                                                     const Polygon& sheet_poly, double spacing,
                                                     const std::function<bool()>& cancel) {
  const std::size_t n = placement_groups.size();
  std::vector<std::pair<double, double>> adjust(n, {0.0, 0.0});
  // A lone group is not moved, and this return comes before the checks for finite input.
  if (n <= 1) return adjust;
  if (!std::isfinite(spacing)) throw lib::ValueError("spacing must be finite");
  const Rect sheet_bounds = poly::get_polygon_bounds(sheet_poly);
  if (!std::isfinite(sheet_bounds.x_min) || !std::isfinite(sheet_bounds.y_min))
    throw lib::ValueError("sheet_poly must have finite coordinates");
  // Slides change this copy, so each group is tested against the current positions of the others.
  std::vector<Polygons> work = placement_groups;
  std::vector<Rect> boxes(n);
  std::vector<double> sides;
  for (std::size_t i = 0; i < n; ++i) {
    boxes[i] = poly::get_polygon_group_bounds(work[i]);
    const double side = std::max(boxes[i].x_max - boxes[i].x_min, boxes[i].y_max - boxes[i].y_min);
    // Zero and non-finite sides would make useless cell sizes; if no side is left, the size stays
    // 1.
    if (side > 0.0 && std::isfinite(side)) sides.push_back(side);
  }
  // The groups indexed by bounds, so a slide looks at its neighbours only.
  spatial_grid2d::SpatialGrid grid;
  grid.cell_size = 1.0;
  if (!sides.empty()) {
    // The median side keeps one huge part from stretching the cells: 2, 3, 5 and 50 give 5. Only
    // the middle element is needed, so a full sort is avoided.
    std::nth_element(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 2), sides.end());
    grid.cell_size = sides[sides.size() / 2];
  }
  // Far beyond the sheet a grid would need too many cells: no index then.
  const double span = std::max(sheet_bounds.x_max - sheet_bounds.x_min, sheet_bounds.y_max - sheet_bounds.y_min);
  // A sheet of 1000 with cells of 0.5 spans 2000 cells and is indexed; cells of 0.2 would give
  // 5000 and use the plain search.
  const bool indexed = std::isfinite(span) && span / grid.cell_size < 4096.0;
  if (indexed)
    for (std::size_t i = 0; i < n; ++i) grid.insert(i, boxes[i]);

  auto pass = [&](bool along_x) {
    bool moved = false;
    std::vector<double> key(n);
    // Keys are taken at the start of the pass, so moves during it do not change the order. Groups
    // nearest the low side go first and clear room for those behind them.
    for (std::size_t i = 0; i < n; ++i) key[i] = along_x ? boxes[i].x_min : boxes[i].y_min;
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key[a] < key[b]; });
    for (const std::size_t i : order) {
      // A pass over a thousand detailed parts takes about a second.
      if (cancel && cancel()) throw lib::TolvikError(lib::ErrorKind::Cancelled);
      double s = 0.0;
      if (indexed) {
        s = slide_indexed(i, work, grid, sheet_bounds, sheet_poly, spacing, along_x);
      } else {
        // Without the grid, every other group is copied and tested for each slide.
        std::vector<Polygons> others;
        others.reserve(n - 1);
        for (std::size_t j = 0; j < n; ++j)
          if (j != i) others.push_back(work[j]);
        s = find_max_slide(work[i], others, sheet_bounds, sheet_poly, spacing, along_x ? "x" : "y");
      }
      if (s > kMoveThreshold) {
        // Removal needs the box the group was inserted with, so it comes before boxes[i] is
        // updated; the new box is inserted afterwards.
        if (indexed) grid.remove(i, boxes[i]);
        if (along_x) {
          work[i] = poly::translate_polygons(work[i], -s, 0.0);
          // Offsets add up over the cycles and mirror the moves made in work. As s is positive
          // here, they only decrease.
          adjust[i].first -= s;
        } else {
          work[i] = poly::translate_polygons(work[i], 0.0, -s);
          adjust[i].second -= s;
        }
        boxes[i] = poly::get_polygon_group_bounds(work[i]);
        if (indexed) grid.insert(i, boxes[i]);
        moved = true;
      }
    }
    return moved;
  };

  // A move left can open room below, so both directions repeat until a whole cycle moves nothing
  // or the limit is reached.
  for (int cycle = 1; cycle <= kMaxCycles; ++cycle) {
    const bool moved_y = pass(false);
    const bool moved_x = pass(true);
    if (!moved_y && !moved_x) break;
  }
  return adjust;
}

bool is_axis_rectangle(const Polygon& p) {
  if (p.size() != 4) return false;
  const Rect b = poly::get_polygon_bounds(p);
  // Exact comparison works because the bounds come from these same corners; a corner off the
  // bounds by any amount rules the shape out.
  for (const Point q : p)
    if ((q.x != b.x_min && q.x != b.x_max) || (q.y != b.y_min && q.y != b.y_max)) return false;
  // Corners on the bounds are not enough, since one may be repeated: (0,0), (4,0), (4,2), (4,2) is
  // a triangle of area 4 in bounds of area 8. The tolerance scales with the area, so it suits
  // small and large sheets alike.
  return std::fabs(poly::get_polygon_area(p) - (b.x_max - b.x_min) * (b.y_max - b.y_min)) <=
         1e-12 * (b.x_max - b.x_min) * (b.y_max - b.y_min);
}

}  // namespace tolvik::geo::algo::nest2d
