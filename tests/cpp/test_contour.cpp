#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "geo/algo/contour.hpp"
#include "geo/geometry.hpp"

using namespace tolvik::geo;
namespace algo = tolvik::geo::algo;
using algo::kNoParent;

namespace {

// Closed axis-aligned square, counter-clockwise, starting at its lower-left corner.
Geometry square(double x0, double y0, double x1, double y1) {
  Geometry g;
  g.move_to(x0, y0).line_to(x1, y0).line_to(x1, y1).line_to(x0, y1).line_to(x0, y0);
  return g;
}

Geometry circle(bool quarters) {
  Geometry g;
  g.move_to(1, 0);
  if (quarters) {
    g.arc_to(0, 1, -1, 0, false).arc_to(-1, 0, 0, -1, false).arc_to(0, -1, 1, 0, false).arc_to(1, 0, 0, 1, false);
  } else {
    g.arc_to(-1, 0, -1, 0, false).arc_to(1, 0, 1, 0, false);
  }
  return g;
}

std::vector<std::int32_t> depths(const std::vector<Geometry>& contours) {
  return algo::build_hierarchy(contours).depths;
}

}  // namespace

TEST(SplitIntoContours, CutsAtMoves) {
  EXPECT_TRUE(algo::split_into_contours(Geometry{}).empty());

  Geometry lines;
  lines.line_to(1, 0).line_to(1, 1);
  lines.uniform_scalable = false;
  auto one = algo::split_into_contours(lines);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].commands, lines.commands);
  EXPECT_TRUE(one[0].uniform_scalable);

  Geometry g;
  g.line_to(1, 0, 2).line_to(1, 1).move_to(5, 5).line_to(6, 5);
  auto two = algo::split_into_contours(g);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].commands.size(), 2u);
  EXPECT_EQ(two[0].last_move_to, (Point3{1, 0, 2}));
  ASSERT_EQ(two[1].commands.size(), 2u);
  EXPECT_TRUE(two[1].commands[0].is_move());
  EXPECT_EQ(two[1].last_move_to, (Point3{5, 5, 0}));
}

TEST(ContourHierarchy, NestedSquares) {
  const std::vector<Geometry> two = {square(0, 0, 10, 10), square(2, 2, 8, 8)};
  auto h = algo::build_hierarchy(two);
  EXPECT_EQ(h.depths, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(h.parents, (std::vector<std::size_t>{kNoParent, 0}));
  EXPECT_EQ(algo::split_inner_and_outer_contours(two),
            (std::pair{std::vector<std::size_t>{1}, std::vector<std::size_t>{0}}));
  EXPECT_EQ(algo::group_solids_and_holes(h), (algo::SolidHoleMap{{0, {1}}}));

  const std::vector<Geometry> three = {square(0, 0, 10, 10), square(2, 2, 8, 8), square(4, 4, 6, 6)};
  h = algo::build_hierarchy(three);
  EXPECT_EQ(h.depths, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(h.parents, (std::vector<std::size_t>{kNoParent, 0, 1}));
  EXPECT_EQ(algo::group_solids_and_holes(h), (algo::SolidHoleMap{{0, {1}}, {2, {}}}));
  EXPECT_EQ(algo::split_inner_and_outer_contours(std::vector<Geometry>{}),
            (std::pair{std::vector<std::size_t>{}, std::vector<std::size_t>{}}));
}

TEST(ContourHierarchy, InvalidContours) {
  Geometry open;
  open.move_to(0, 0).line_to(10, 0).line_to(10, 10).line_to(1, 0);
  Geometry lone_move;
  lone_move.move_to(1, 1);
  Geometry flat;
  flat.move_to(0, 0).line_to(5, 0).line_to(0, 0);
  Geometry raised;
  raised.move_to(0, 0).line_to(10, 0).line_to(10, 10).line_to(0, 0, 1e-3);
  const std::vector<Geometry> contours = {square(-5, -5, 20, 20), open, lone_move, flat, raised};
  auto h = algo::build_hierarchy(contours);
  EXPECT_EQ(h.depths, (std::vector<std::int32_t>{0, -1, -1, -1, -1}));
  EXPECT_EQ(h.parents, std::vector<std::size_t>(5, kNoParent));
  for (std::size_t i = 1; i < 5; ++i) EXPECT_FALSE(h.contours[i].has_value()) << i;
  EXPECT_EQ(algo::split_inner_and_outer_contours(contours),
            (std::pair{std::vector<std::size_t>{}, std::vector<std::size_t>{0}}));
}

TEST(ContourHierarchy, ContainmentIsJudgedByTheFirstPoint) {
  // First point on the outer edge: judged by the next vertex off it, so a
  // square against the edge is inside, one beside it outside, and one lying
  // on the edge from end to end (every vertex and midpoint on it) is not.
  EXPECT_EQ(depths({square(0, 0, 10, 10), square(0, 2, 4, 4)}), (std::vector<std::int32_t>{0, 1}));
  Geometry beside;
  beside.move_to(0, 2).line_to(0, 4).line_to(-4, 4).line_to(-4, 2).line_to(0, 2);
  EXPECT_EQ(depths({square(0, 0, 10, 10), beside}), (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(depths({square(0, 0, 10, 10), square(0, 0, 10, 10)}), (std::vector<std::int32_t>{0, 0}));
  // First point strictly inside, the rest crossing the outer edge: inside.
  EXPECT_EQ(depths({square(0, 0, 10, 10), square(8, 8, 14, 14)}), (std::vector<std::int32_t>{0, 1}));
  // Side by side.
  EXPECT_EQ(depths({square(0, 0, 10, 10), square(11, 0, 20, 10)}), (std::vector<std::int32_t>{0, 0}));
}

TEST(ContourHierarchy, SmallestBoxIsTheParent) {
  const std::vector<Geometry> contours = {square(2, 2, 20, 20), square(0, 0, 10, 10), square(5, 5, 6, 6)};
  auto h = algo::build_hierarchy(contours);
  EXPECT_EQ(h.depths[2], 2);
  EXPECT_EQ(h.parents[2], 1u);
}

TEST(ContourHierarchy, ArcsCountByTheirShape) {
  // Two half arcs: the ring is the flattened circle, so the square inside it is a hole.
  auto h = algo::build_hierarchy(std::vector<Geometry>{circle(false), square(-0.1, -0.1, 0.1, 0.1)});
  EXPECT_EQ(h.depths, (std::vector<std::int32_t>{0, 1}));
  ASSERT_TRUE(h.contours[0].has_value());
  EXPECT_GT(h.contours[0]->points.size(), 3u);
  EXPECT_DOUBLE_EQ(h.contours[0]->bbox.y_max, 1.0);  // box from the exact arc extent
  // Four quarter arcs: a square between the inscribed square and the circle is inside too.
  EXPECT_EQ(depths({circle(true), square(-0.1, -0.1, 0.1, 0.1), square(0.6, 0.6, 0.65, 0.65)}),
            (std::vector<std::int32_t>{0, 1, 1}));
}

TEST(ContourHierarchy, ManyContoursThroughTheIndex) {
  // A grid of frames, each holding one hole, enough contours for several index levels.
  std::vector<Geometry> contours;
  for (int gx = 0; gx < 30; ++gx)
    for (int gy = 0; gy < 30; ++gy) {
      contours.push_back(square(gx * 10, gy * 10, gx * 10 + 9, gy * 10 + 9));
      contours.push_back(square(gx * 10 + 2, gy * 10 + 2, gx * 10 + 7, gy * 10 + 7));
    }
  auto h = algo::build_hierarchy(contours);
  for (std::size_t i = 0; i < contours.size(); i += 2) {
    EXPECT_EQ(h.depths[i], 0) << i;
    EXPECT_EQ(h.depths[i + 1], 1) << i;
    EXPECT_EQ(h.parents[i + 1], i) << i;
  }
}

TEST(ValidContours, KeepsClosedContoursWithArea) {
  Geometry sliver;
  sliver.move_to(0, 0).line_to(10, 0).line_to(0, 0);
  Geometry open;
  open.move_to(0, 0).line_to(10, 0).line_to(10, 10);
  const std::vector<Geometry> contours = {sliver, square(0, 0, 1, 1), open, circle(false)};
  auto valid = algo::get_valid_contours_data(contours);
  ASSERT_EQ(valid.size(), 2u);
  EXPECT_EQ(valid[0].contour, &contours[1]);
  EXPECT_EQ(valid[0].vertices, (std::vector<Point>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
  EXPECT_TRUE(valid[0].closed);
  EXPECT_EQ(valid[1].contour, &contours[3]);
  EXPECT_GT(valid[1].vertices.size(), 50u);
}

TEST(FilterParents, ReattachesCrossingContours) {
  const std::vector<Geometry> three = {square(0, 0, 10, 10), square(2, 2, 8, 8), square(4, 4, 6, 6)};
  using Pair = std::pair<std::size_t, std::size_t>;
  auto crossing = [](std::set<Pair> pairs) {
    return [pairs](std::size_t i, std::size_t j) { return pairs.count({i, j}) || pairs.count({j, i}); };
  };

  // The middle square crosses the outer one: no other container, so it becomes a root
  // and its hole follows it.
  auto h = algo::build_hierarchy(three);
  h.filter_parents(crossing({{1, 0}}));
  EXPECT_EQ(h.parents, (std::vector<std::size_t>{kNoParent, kNoParent, 1}));
  EXPECT_EQ(h.depths, (std::vector<std::int32_t>{0, 0, 1}));

  // The inner square crosses the middle one: it moves up to the outer one.
  h = algo::build_hierarchy(three);
  h.filter_parents(crossing({{2, 1}}));
  EXPECT_EQ(h.parents, (std::vector<std::size_t>{kNoParent, 0, 0}));
  EXPECT_EQ(h.depths, (std::vector<std::int32_t>{0, 1, 1}));
  EXPECT_EQ(algo::group_solids_and_holes(h), (algo::SolidHoleMap{{0, {1, 2}}}));

  // Nothing crosses: unchanged.
  h = algo::build_hierarchy(three);
  h.filter_parents(crossing({}));
  EXPECT_EQ(h.depths, (std::vector<std::int32_t>{0, 1, 2}));

  // A cycle in hand-made parent links ends the depth walk.
  algo::ContourHierarchy cyc{{std::nullopt, std::nullopt}, {0, 0}, {1, 0}};
  cyc.filter_parents(crossing({}));
  EXPECT_EQ(cyc.depths, (std::vector<std::int32_t>{2, 2}));
}
