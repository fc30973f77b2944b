#include <gtest/gtest.h>

#include <vector>

#include "geo/algo/narrow.hpp"

using tolvik::geo::algo::narrow::UnionFind;

TEST(NarrowUnionFind, JoinsTheFirstRootUnderTheSecond) {
  UnionFind sets(4);
  sets.unite(0, 1);
  EXPECT_EQ(sets.parent, (std::vector<std::size_t>{1, 1, 2, 3}));
  sets.unite(2, 0);  // root of 2 goes under root of 0, which is 1
  EXPECT_EQ(sets.parent, (std::vector<std::size_t>{1, 1, 1, 3}));
  sets.unite(1, 2);  // same set: nothing changes
  EXPECT_EQ(sets.parent, (std::vector<std::size_t>{1, 1, 1, 3}));
}

TEST(NarrowUnionFind, FindHalvesThePath) {
  UnionFind sets(5);
  sets.parent = {1, 2, 3, 4, 4};
  EXPECT_EQ(sets.find(0), 4u);
  // 0 -> 2, 2 -> 4: every other node on the walk skips its parent.
  EXPECT_EQ(sets.parent, (std::vector<std::size_t>{2, 2, 4, 4, 4}));
}
