// The score of a layout: tightness, height and corner distance, right-angle
// rotations of rectangles, and a large penalty per unplaced part.
#include <cmath>
#include <limits>
#include <map>

#include "geo/algo/nest2d/placement.hpp"
#include "geo/shape/polygon.hpp"

namespace tolvik::geo::algo::nest2d {

namespace poly = geo::shape::polygon;

namespace {

// Bounds start inverted at the infinities, so the first group on a sheet sets all four by plain
// comparison. A record is created only when a group lands on its sheet, so count is at least 1
// when the sheets are scored. The sums of low corners give the corner distances without a second
// pass over the groups.
struct SheetRecord {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  double sum_x = 0.0;
  double sum_y = 0.0;
  std::size_t count = 0;
};

}  // namespace

double calculate_fitness(const std::vector<Polygons>& polygon_groups, const std::vector<double>& rotations,
                         const std::vector<std::size_t>& sheet_indices, std::size_t num_parts) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (polygon_groups.empty()) return kInf;
  double area = 0.0;
  for (const auto& group : polygon_groups)
    for (const auto& ring : group) area += poly::get_polygon_area(ring);
  // The area is a divisor below, so a layout without measurable area gets the worst score instead.
  if (area < 1e-9) return kInf;

  // Keyed by sheet index, so a large index costs one record, and visited in
  // index order as a table of every index would be.
  std::map<std::size_t, SheetRecord> sheets;
  for (std::size_t i = 0; i < polygon_groups.size(); ++i) {
    const Rect g = poly::get_polygon_group_bounds(polygon_groups[i]);
    // A group without an entry in sheet_indices counts towards sheet 0.
    SheetRecord& r = sheets[i < sheet_indices.size() ? sheet_indices[i] : 0];
    if (g.x_min < r.min_x) r.min_x = g.x_min;
    if (g.y_min < r.min_y) r.min_y = g.y_min;
    if (g.x_max > r.max_x) r.max_x = g.x_max;
    if (g.y_max > r.max_y) r.max_y = g.y_max;
    r.sum_x += g.x_min;
    r.sum_y += g.y_min;
    ++r.count;
  }

  double extent = 0.0;
  double corner = 0.0;
  double bounding = 0.0;
  for (const auto& [index, r] : sheets) {
    const double w = r.max_x - r.min_x;
    const double h = r.max_y - r.min_y;
    const double n = static_cast<double>(r.count);
    // Height weighs ten times as much as width: 20 wide and 5 high adds 20 + 50 = 70.
    extent += w + 10.0 * h;
    // Groups with low x of 2 and 5 have min_x 2 and sum_x 7, so x adds 2 + (7 - 2 * 2) = 5: the
    // sheet's own offset plus each group's distance from it.
    corner += (r.min_x + r.min_y) + (r.sum_x - n * r.min_x) + (r.sum_y - n * r.min_y);
    bounding += w * h;
  }

  double rotation = 0.0;
  for (std::size_t k = 0; k < polygon_groups.size(); ++k) {
    const auto& group = polygon_groups[k];
    if (group.size() != 1 || group.front().size() != 4) continue;
    const double a = std::fabs(k < rotations.size() ? rotations[k] : 0.0);
    const double h = std::fmod(a, 90.0);
    // Distance to the nearest right angle: 100 degrees gives 10, and 60 gives 30. The term peaks
    // at 45 degrees with 0.025 per rectangle.
    const double d = h > 45.0 ? 90.0 - h : h;
    rotation += d / 90.0 * 0.05;
  }

  const double q = std::max(std::sqrt(area), 1.0);
  double fitness = corner / q * 0.001 + bounding / area + extent / q * 0.01 + rotation;
  const std::size_t placed = polygon_groups.size();
  // The comparison comes first because the unsigned subtraction would wrap if more groups than
  // parts were given.
  if (num_parts > placed) fitness += static_cast<double>(num_parts - placed) * 1000.0;
  return fitness;
}

}  // namespace tolvik::geo::algo::nest2d
