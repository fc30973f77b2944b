#pragma once
// A* over a square grid rasterised from walkable polygons, around obstacles
// grown by a margin.
#include <cstdint>
#include <optional>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::astar {

struct AStarPath {
  // Cell centres from the start cell to the goal cell.
  std::vector<Point> waypoints;
  // Cells closed by the search, the goal cell included.
  std::uint64_t visited = 0;
  double length = 0.0;
};

// Largest grid the search allocates: a few tens of bytes per cell and a
// point-in-polygon test per cell centre.
inline constexpr double kMaxGridCells = 10000000.0;

// None when free_space is empty, cell_size is not greater than 0, the grid is
// under 2 x 2 cells, an end cannot be snapped to a free cell within 9 rings, or
// the goal is unreachable. Throws lib::ValueError when the grid would exceed
// kMaxGridCells cells or obstacle_margin is not finite.
std::optional<AStarPath> find_path(const Polygons& free_space, const Polygons& obstacles, Point from, Point to,
                                   double obstacle_margin, double cell_size);

}  // namespace tolvik::geo::algo::astar
