#include "ops/feature/narrow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "geo/algo/narrow.hpp"
#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"

namespace tolvik::ops::feature::narrow {

namespace {

namespace polygon = geo::shape::polygon;
using geo::Point;

constexpr double kEntryTolerance = 0.1;
// Added to the class widths so that a passage of exactly that width counts as passable.
constexpr double kWidthMargin = 0.01;

using Wall = std::vector<std::pair<Point, Point>>;

// The boundary runs between entry edges; `entry` is ascending and not empty.
std::vector<Wall> split_walls(const Polygon& ring, const std::vector<std::size_t>& entry) {
  const std::size_t n = ring.size();
  std::vector<bool> is_entry(n, false);
  for (std::size_t i : entry) is_entry[i] = true;
  std::vector<Wall> walls;
  Wall current;
  const std::size_t start = entry.front();
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t i = (start + j) % n;
    if (is_entry[i]) {
      if (!current.empty()) walls.push_back(std::move(current));
      current.clear();
    } else {
      current.emplace_back(ring[i], ring[(i + 1) % n]);
    }
  }
  if (!current.empty()) walls.push_back(std::move(current));
  return walls;
}

// Smallest distance between edges of two different walls; 0 with fewer than two walls.
double wall_width(const Polygon& ring, const std::vector<std::size_t>& entry) {
  const std::vector<Wall> walls = split_walls(ring, entry);
  if (walls.size() < 2) return 0.0;
  constexpr double kNone = std::numeric_limits<double>::max();
  double best = kNone;
  for (std::size_t k = 0; k < walls.size(); ++k)
    for (std::size_t l = k + 1; l < walls.size(); ++l)
      for (const auto& [a, b] : walls[k])
        for (const auto& [c, d] : walls[l]) {
          const double dist = geo::shape::line::get_segment_segment_distance(a, b, c, d);
          if (dist < best) best = dist;
        }
  return best == kNone ? 0.0 : best;
}

}  // namespace

std::variant<std::vector<NarrowRegion>, std::string> analyze_pocket(const Polygon& polygon, const Polygons& holes,
                                                                    const AnalyzePocketParams& params) {
  const double d = 2.0 * params.tool_radius;
  const double slot = params.min_slot_width > 0.0 ? params.min_slot_width : d;
  const double max_width = 1.5 * d;
  if (polygon.size() < 3) return std::string("polygon must have at least 3 vertices");
  // A NaN or infinite tool is no width at all; it must not reach the offsets.
  if (!(max_width > 0.0) || !std::isfinite(max_width)) return std::string("max_width must be positive");
  // Beyond the polygon grid no offset below can be taken: name the argument, not the offset.
  polygon::require_grid_length(params.tool_radius, "tool_radius");
  if (std::isfinite(params.tolerance)) polygon::require_grid_length(params.tolerance, "tolerance");
  if (std::isfinite(params.min_slot_width)) polygon::require_grid_length(params.min_slot_width, "min_slot_width");

  auto passages = geo::algo::narrow::find_narrow_passages(polygon, holes, max_width);
  if (auto* msg = std::get_if<std::string>(&passages)) return std::move(*msg);

  Polygons boundaries;
  boundaries.reserve(holes.size() + 1);
  boundaries.push_back(polygon);
  boundaries.insert(boundaries.end(), holes.begin(), holes.end());

  std::vector<NarrowRegion> out;
  for (Polygon& ring : std::get<Polygons>(passages)) {
    NarrowRegion r;
    r.entry_edge_indices = polygon::find_entry_edges(ring, boundaries, kEntryTolerance);
    if (!polygon::offset_polygon(ring, polygon::JoinStyle::Miter, -(d + params.tolerance) / 2.0).empty()) {
      r.narrow_class = NarrowClass::Narrow;
      r.min_width = d + params.tolerance + kWidthMargin;
    } else if (!polygon::offset_polygon(ring, polygon::JoinStyle::Miter, -slot / 2.0).empty()) {
      r.narrow_class = NarrowClass::Slot;
      r.min_width = d + kWidthMargin;
    } else {
      r.narrow_class = NarrowClass::Unreachable;
      r.min_width = d / 2.0;
    }
    if (!r.entry_edge_indices.empty()) r.min_width = wall_width(ring, r.entry_edge_indices);
    r.polygon = std::move(ring);
    out.push_back(std::move(r));
  }
  // Widest first; a NaN width compares as not less and stays in place.
  std::stable_sort(out.begin(), out.end(),
                   [](const NarrowRegion& a, const NarrowRegion& b) { return b.min_width < a.min_width; });
  return out;
}

}  // namespace tolvik::ops::feature::narrow
