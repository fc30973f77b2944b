#include "geo/algo/nest2d/gravity.hpp"

#include <algorithm>
#include <numeric>

#include "geo/algo/nest2d/collision.hpp"
#include "geo/shape/polygon.hpp"

namespace tolvik::geo::algo::nest2d {

namespace poly = geo::shape::polygon;

namespace {

constexpr double kMoveThreshold = 0.01;
constexpr double kResolution = 0.1;
constexpr double kStepFactor = 0.5;
constexpr int kMaxCycles = 10;
constexpr double kOverlapArea = 1.0;

bool is_free(const Polygons& moved, const Polygons& others, const std::vector<Rect>& other_boxes,
             const Polygon& sheet_poly) {
  for (const auto& ring : moved) {
    if (ring.size() < 3) continue;
    const Rect rb = poly::get_polygon_bounds(ring);
    for (std::size_t k = 0; k < others.size(); ++k) {
      if (others[k].size() < 3 || boxes_apart(rb, other_boxes[k])) continue;
      if (!rings_clearly_apart(ring, others[k]) && poly::do_polygons_intersect(ring, others[k], kOverlapArea))
        return false;
    }
  }
  return is_contained(moved, sheet_poly);
}

}  // namespace

double find_max_slide(const Polygons& polys, const std::vector<Polygons>& other_polys_list, const Rect& sheet_bounds,
                      const Polygon& sheet_poly, double spacing, std::string_view axis) {
  const bool along_x = axis == "x";
  const Rect b = poly::get_polygon_group_bounds(polys);
  const double lo = along_x ? b.x_min : b.y_min;
  const double sheet_lo = along_x ? sheet_bounds.x_min : sheet_bounds.y_min;
  const double max_dist = lo - (sheet_lo + spacing);
  if (!(max_dist >= kMoveThreshold)) return 0.0;

  Polygons others;
  for (const auto& group : other_polys_list) others.insert(others.end(), group.begin(), group.end());
  const std::vector<Rect> other_boxes = poly::compute_polygon_bounds(others);

  auto free_at = [&](double trial) {
    const Polygons moved =
        along_x ? poly::translate_polygons(polys, -trial, 0.0) : poly::translate_polygons(polys, 0.0, -trial);
    return is_free(moved, others, other_boxes, sheet_poly);
  };

  double best = 0.0;
  if (max_dist > kResolution) {
    double step = max_dist;
    do {
      for (double trial = best + step; trial <= max_dist; trial = best + step) {
        if (!free_at(trial)) break;
        best = trial;
      }
      step *= kStepFactor;
    } while (step > kResolution);
  }
  return best;
}

std::vector<std::pair<double, double>> apply_gravity(const std::vector<Polygons>& placement_groups,
                                                     const Polygon& sheet_poly, double spacing) {
  const std::size_t n = placement_groups.size();
  std::vector<std::pair<double, double>> adjust(n, {0.0, 0.0});
  if (n <= 1) return adjust;
  const Rect sheet_bounds = poly::get_polygon_bounds(sheet_poly);
  std::vector<Polygons> work = placement_groups;

  auto pass = [&](bool along_x) {
    bool moved = false;
    std::vector<double> key(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Rect b = poly::get_polygon_group_bounds(work[i]);
      key[i] = along_x ? b.x_min : b.y_min;
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key[a] < key[b]; });
    for (const std::size_t i : order) {
      std::vector<Polygons> others;
      others.reserve(n - 1);
      for (std::size_t j = 0; j < n; ++j)
        if (j != i) others.push_back(work[j]);
      const double s = find_max_slide(work[i], others, sheet_bounds, sheet_poly, spacing, along_x ? "x" : "y");
      if (s > kMoveThreshold) {
        if (along_x) {
          work[i] = poly::translate_polygons(work[i], -s, 0.0);
          adjust[i].first -= s;
        } else {
          work[i] = poly::translate_polygons(work[i], 0.0, -s);
          adjust[i].second -= s;
        }
        moved = true;
      }
    }
    return moved;
  };

  for (int cycle = 1; cycle <= kMaxCycles; ++cycle) {
    const bool moved_y = pass(false);
    const bool moved_x = pass(true);
    if (!moved_y && !moved_x) break;
  }
  return adjust;
}

}  // namespace tolvik::geo::algo::nest2d
