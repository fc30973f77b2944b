/*
 * Pins the order of the grid's query results and how coordinates become cell indices.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "geo/algo/spatial_grid.hpp"

namespace sg = tolvik::geo::algo::spatial_grid2d;

TEST(SpatialGrid, QueryOrderFollowsCellsThenInsertion) {
  sg::SpatialGrid g{{}, 10.0};
  g.insert(7, {1, 1, 2, 2});    // cell (0,0)
  g.insert(2, {1, 11, 2, 12});  // cell (0,1)
  g.insert(5, {1, 1, 12, 2});   // cells (0,0) and (1,0)
  // Id 5 lies in two queried cells but is returned once, at its first.
  EXPECT_EQ(g.query({0, 0, 19, 19}), (std::vector<std::size_t>{7, 5, 2}));
}

TEST(SpatialGrid, CellIndexSaturatesAndMapsNanToZero) {
  EXPECT_EQ(sg::cell_index(1e300, 1.0), 2147483647);
  EXPECT_EQ(sg::cell_index(-1e300, 1.0), -2147483647 - 1);
  EXPECT_EQ(sg::cell_index(std::numeric_limits<double>::quiet_NaN(), 1.0), 0);
  // Rounds down, not toward zero: -0.01 belongs to cell -1.
  EXPECT_EQ(sg::cell_index(-0.1, 10.0), -1);
}
