/*
 * Files item indices under every square cell their bounding box touches and finds them again by
 * box. Insertion, query and removal turn a box into cells through the same helpers, so removal
 * needs a box covering the cells used at insertion and an unchanged cell_size. A query can return
 * items that share a cell with the box without overlapping it.
 */
#include "geo/algo/spatial_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "lib/error.hpp"

namespace tolvik::geo::algo::spatial_grid2d {

namespace {

struct CellRange {
  std::int32_t x0, x1, y0, y1;
  bool empty;
};

CellRange touched(const Rect& b, double cell_size) {
  CellRange r{cell_index(b.x_min, cell_size), cell_index(b.x_max, cell_size), cell_index(b.y_min, cell_size),
              cell_index(b.y_max, cell_size), false};
  r.empty = r.x1 < r.x0 || r.y1 < r.y0;
  if (!r.empty) {
    // Both ends are inclusive: 0 to 25 at cell size 10 is cells 0..2, three per axis. Doubles are
    // used because the span of two 32-bit indices can overflow 32 bits.
    const double n = (static_cast<double>(r.x1) - r.x0 + 1) * (static_cast<double>(r.y1) - r.y0 + 1);
    lib::require_count_at_most(n, kMaxTouchedCells, "number of grid cells touched by the bbox");
  }
  return r;
}

template <class Visit>
void for_each_cell(const CellRange& r, Visit&& visit) {
  // 64-bit counters let the loop end when the range reaches the largest 32-bit index.
  for (std::int64_t cx = r.x0; cx <= r.x1; ++cx)
    for (std::int64_t cy = r.y0; cy <= r.y1; ++cy)
      visit(CellKey{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)});
}

}  // namespace

std::int32_t cell_index(double v, double cell_size) noexcept {
  const double c = std::floor(v / cell_size);
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(c)) return 0;
  if (c <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (c >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(c);
}

void SpatialGrid::insert(std::size_t index, const Rect& bbox) {
  const CellRange r = touched(bbox, cell_size);
  if (r.empty) return;
  for_each_cell(r, [&](CellKey k) { cells[k].push_back(index); });
}

std::vector<std::size_t> SpatialGrid::query(const Rect& bbox) const {
  std::vector<std::size_t> out;
  if (cells.empty()) return out;
  const CellRange r = touched(bbox, cell_size);
  if (r.empty) return out;
  std::unordered_set<std::size_t> seen;
  for_each_cell(r, [&](CellKey k) {
    // Looking up with find avoids creating empty cells, which operator[] would do.
    const auto it = cells.find(k);
    if (it == cells.end()) return;
    for (std::size_t i : it->second)
      if (seen.insert(i).second) out.push_back(i);
  });
  return out;
}

void SpatialGrid::remove(std::size_t index, const Rect& bbox) {
  if (cells.empty()) return;
  const CellRange r = touched(bbox, cell_size);
  if (r.empty) return;
  for_each_cell(r, [&](CellKey k) {
    const auto it = cells.find(k);
    if (it == cells.end()) return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), index), list.end());
  });
}

}  // namespace tolvik::geo::algo::spatial_grid2d
