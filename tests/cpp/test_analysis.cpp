/*
 * Builds small closed rings as command lists and checks the unit normal that the lookup gives for
 * one command of a ring. The helper makes one Move followed by Lines, so command i ends at point i
 * and edge i runs from point i-1 to it. The tests cover both windings, a second ring in the same
 * list, and the inputs that yield no normal or throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "geo/algo/analysis.hpp"
#include "geo/geometry.hpp"

using namespace tolvik::geo;
using tolvik::geo::algo::get_outward_normal_at_from_array;

namespace {
Geometry polyline(std::initializer_list<Point> pts) {
  Geometry g;
  bool first = true;
  for (Point p : pts) {
    first ? g.move_to(p.x, p.y) : g.line_to(p.x, p.y);
    first = false;
  }
  return g;
}
void expect_normal(const Geometry& g, std::size_t index, Point expected) {
  auto n = get_outward_normal_at_from_array(g.commands, index, 0.5);
  // This assert only leaves the helper, which is enough to keep the dereferences below from
  // touching an empty optional.
  ASSERT_TRUE(n.has_value());
  EXPECT_NEAR(n->x, expected.x, 1e-12);
  EXPECT_NEAR(n->y, expected.y, 1e-12);
}
}  // namespace

TEST(OutwardNormal, PointsOutOfBothWindings) {
  const Geometry ccw = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  expect_normal(ccw, 1, {0, -1});  // bottom edge
  expect_normal(ccw, 2, {1, 0});   // right edge
  const Geometry cw = polyline({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}});
  expect_normal(cw, 4, {0, -1});  // bottom edge drawn (10, 0) -> (0, 0)
  expect_normal(cw, 1, {-1, 0});  // left edge
}

TEST(OutwardNormal, UsesTheSubpathOfTheCommand) {
  // A clockwise hole after a counter-clockwise outline: its normals point out of its own ring.
  Geometry g = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  g.move_to(3, 3).line_to(3, 7).line_to(7, 7).line_to(7, 3).line_to(3, 3);
  // The hole's Move is command 5, so 9 is its bottom edge (7, 3) -> (3, 3) and 6 its left edge.
  expect_normal(g, 9, {0, -1});
  expect_normal(g, 6, {-1, 0});
}

TEST(OutwardNormal, NoneAtMoveOrWithoutArea) {
  const Geometry sq = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  EXPECT_FALSE(get_outward_normal_at_from_array(sq.commands, 0, 0.5).has_value());
  // Out and back along y = 0 encloses no area, so neither side is outward.
  const Geometry flat = polyline({{0, 0}, {5, 0}, {10, 0}, {0, 0}});
  EXPECT_FALSE(get_outward_normal_at_from_array(flat.commands, 1, 0.5).has_value());
  // Without the Line back to (0, 0) the ring is open and has no outside.
  const Geometry open = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  EXPECT_FALSE(get_outward_normal_at_from_array(open.commands, 1, 0.5).has_value());
}

TEST(OutwardNormal, IndexBeyondTheListThrows) {
  const Geometry sq = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  EXPECT_THROW(get_outward_normal_at_from_array(sq.commands, 5, 0.5), std::out_of_range);
  EXPECT_THROW(get_outward_normal_at_from_array({}, 0, 0.5), std::out_of_range);
}
