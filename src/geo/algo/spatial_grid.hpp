#pragma once
// Uniform-cell index from bounding boxes to item indices. Queries return
// candidates at cell resolution; callers test the candidates themselves.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::spatial_grid2d {

struct CellKey {
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  friend bool operator==(CellKey a, CellKey b) noexcept { return a.cx == b.cx && a.cy == b.cy; }
};

struct CellKeyHash {
  std::size_t operator()(CellKey k) const noexcept {
    const std::uint64_t v = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.cx)) << 32) |
                            static_cast<std::uint32_t>(k.cy);
    return static_cast<std::size_t>(v * 0x9E3779B97F4A7C15ull);
  }
};

// Cells one box may touch; beyond it a box is refused (lib::ValueError)
// instead of walking billions of cells.
inline constexpr double kMaxTouchedCells = 16'777'216;

// floor(v / cell_size) saturated to 32 bits, NaN to 0.
std::int32_t cell_index(double v, double cell_size) noexcept;

struct SpatialGrid {
  std::unordered_map<CellKey, std::vector<std::size_t>, CellKeyHash> cells;
  double cell_size = 10.0;

  // Registers index in every touched cell; duplicates are kept.
  void insert(std::size_t index, const Rect& bbox);
  // Each candidate once: by first touched cell (cx, then cy ascending), then list order.
  std::vector<std::size_t> query(const Rect& bbox) const;
  // Deletes every occurrence of index from the touched cells; the cells stay.
  void remove(std::size_t index, const Rect& bbox);
  void clear() noexcept { cells.clear(); }
};

}  // namespace tolvik::geo::algo::spatial_grid2d
