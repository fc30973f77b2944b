/*
 * Checks the hull helpers on tiny inputs: the cell lookup table, the search for a contour's first
 * self-crossing, and the pull profile with its depth limits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geo/algo/hull.hpp"

using namespace tolvik::geo;
using namespace tolvik::geo::algo::hull;

TEST(HullCellTable, SlotCounts) {
  EXPECT_EQ(CellTable::make(0).slots.size(), 16u);
  EXPECT_EQ(CellTable::make(9).slots.size(), 32u);
  EXPECT_EQ(CellTable::make(100).slots.size(), 256u);
  auto t = CellTable::make(4);
  t.insert(7, 1);
  // A repeated key keeps its first value, so find(7) still gives 1.
  t.insert(7, 2);
  EXPECT_EQ(t.find(7), 1u);
  EXPECT_FALSE(t.find(8));
}

TEST(HullCrossings, ConvexNoneFigureEightOne) {
  std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_FALSE(first_band_crossing(square));
  // The edges (0, 0)-(10, 10) and (10, 0)-(0, 10) cross at (5, 5).
  std::vector<Point> eight{{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  auto x = first_band_crossing(eight);
  ASSERT_TRUE(x);
  EXPECT_LT(x->i, x->j);
  EXPECT_NEAR(x->point.x, 5, 1e-12);
  EXPECT_NEAR(x->point.y, 5, 1e-12);
}

TEST(HullPull, ProfileAndClamp) {
  std::vector<bool> anchor(10, false);
  anchor[0] = true;
  // An infinite depth sets no limit, so only entry 3 can be clamped.
  std::vector<double> depth(10, INFINITY);
  depth[3] = 0.1;
  auto [v, clamped] = pull_profile(anchor, depth, 0.05);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_NEAR(v[5], 0.05 * 10, 1e-12);
  EXPECT_EQ(v[3], 0.1);
  EXPECT_EQ(clamped, 1u);
  // Without an anchor the whole profile stays at zero.
  auto none = pull_profile(std::vector<bool>(5, false), std::vector<double>(5, INFINITY), 0.05);
  EXPECT_EQ(none.first, std::vector<double>(5, 0.0));
}
