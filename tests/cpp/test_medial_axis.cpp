/*
 * Checks the triangulation under the medial axis and the path search over the axis. The first
 * group feeds outlines to the triangulation and expects either triangles or an error text. The
 * second builds an axis, looks for paths limited to cleared polygons, and compares the results
 * with the unlimited search, with a search through a prepared grid, and with a direct
 * point-in-polygon test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <variant>

#include "geo/algo/medial_axis.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/ring_grid.hpp"

namespace ma = tolvik::geo::algo::medial_axis;
using tolvik::geo::Point;
using tolvik::geo::Polygon;
using tolvik::geo::Polygons;

namespace {

const Polygon kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const Polygon kHole{{4, 4}, {6, 4}, {6, 6}, {4, 6}};

// A failed build is reported by the EXPECT, and std::get then throws, so callers get back a real
// triangulation or nothing.
ma::CdtTriangulation ok(const Polygon& outer, const Polygons& holes) {
  auto r = ma::try_build_cdt(outer, holes);
  EXPECT_TRUE(std::holds_alternative<ma::CdtTriangulation>(r));
  return std::get<ma::CdtTriangulation>(r);
}

// Returns the error text, or "succeeded" when the build worked, so a comparison with the expected
// error fails readably.
std::string failure(const Polygon& outer, const Polygons& holes) {
  auto r = ma::try_build_cdt(outer, holes);
  return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : std::string("succeeded");
}

}  // namespace

TEST(TryBuildCdt, SquareAndSquareWithHole) {
  const auto plain = ok(kSquare, {});
  EXPECT_EQ(plain.points.size(), 4u);
  ASSERT_EQ(plain.triangles.size(), 2u);
  for (const auto& t : plain.triangles)
    for (auto i : t) EXPECT_LT(i, 4u);

  const auto holed = ok(kSquare, {kHole});
  ASSERT_EQ(holed.points.size(), 8u);
  // Hole points follow the outer ones, so index 4 is the hole's first corner.
  EXPECT_EQ(holed.points[4].x, 4.0);
  // The triangulation also fills the hole, so callers that want the ring must drop the inner
  // triangles. With 8 points, 4 of them on the hull, the count is 2 * 8 - 2 - 4 = 10.
  EXPECT_EQ(holed.triangles.size(), 10u);  // 8 in the ring, 2 inside the hole
}

TEST(TryBuildCdt, RepeatedClosingPointMapsToLastCopy) {
  Polygon closed = kSquare;
  closed.push_back(kSquare.front());
  const auto r = ok(closed, {});
  // The duplicate stays in the point list, but the triangles refer to index 4 and leave index 0
  // unused.
  EXPECT_EQ(r.points.size(), 5u);
  for (const auto& t : r.triangles)
    for (auto i : t) EXPECT_NE(i, 0u);
}

TEST(TryBuildCdt, EmptyAndFailures) {
  const auto empty = ok({}, {});
  EXPECT_TRUE(empty.points.empty() && empty.triangles.empty());
  const std::string panicked = "CDT construction panicked";
  EXPECT_EQ(failure({{0, 0}, {10, 10}, {10, 0}, {0, 10}}, {}), panicked);  // bow-tie
  // This hole reaches out to x = 15 and crosses the square's edge at x = 10. The two cases below
  // fail on their coordinates, one not a number and one far too large.
  EXPECT_EQ(failure(kSquare, {{{5, 5}, {15, 5}, {15, 6}, {5, 6}}}), panicked);
  EXPECT_EQ(failure({{0, 0}, {NAN, 0}, {1, 1}}, {}), panicked);
  EXPECT_EQ(failure({{0, 0}, {1e300, 0}, {1, 1}}, {}), panicked);
}

TEST(MedialAxisCleared, PathStaysInClearedPolygons) {
  auto built = ma::MedialAxis::compute({{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {}, 0.5, 1.0);
  // The reference points into built, which therefore has to stay alive as long as axis is used.
  const auto& axis = std::get<ma::MedialAxis>(built);
  const Polygons everything{{{-1, -1}, {21, -1}, {21, 11}, {-1, 11}}};
  const auto full = axis.path_between_cleared(everything, {1, 5}, {19, 5});
  ASSERT_TRUE(full.has_value());
  // When the cleared area covers the whole shape, the limit must not change the route.
  EXPECT_EQ(*full, *axis.path_between({1, 5}, {19, 5}));

  const Polygons left{{{0, 0}, {12, 0}, {12, 10}, {0, 10}}};
  const auto part = axis.path_between_cleared(left, {1, 5}, {11, 5});
  ASSERT_TRUE(part.has_value());
  for (const Point& p : *part) EXPECT_LE(p.x, 12.0);

  const Polygons nowhere{{{100, 100}, {101, 100}, {101, 101}}};
  // Start and end are the same point here, yet there is no path, because that point lies outside
  // the cleared area.
  EXPECT_FALSE(axis.path_between_cleared(nowhere, {1, 5}, {1, 5}).has_value());
  EXPECT_FALSE(axis.path_between_cleared(nowhere, {1, 5}, {19, 5}).has_value());
}

TEST(MedialAxisCleared, CallersGridGivesTheSamePaths) {
  auto built = ma::MedialAxis::compute({{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {{{8, 3}, {8, 7}, {11, 7}, {11, 3}}},
                                       0.5, 1.0);
  const auto& axis = std::get<ma::MedialAxis>(built);
  // The four records cover the whole shape, its left part, two overlapping rings that leave a
  // passage below the hole, and an area that misses the shape entirely.
  const std::vector<Polygons> records{
      {{{-1, -1}, {21, -1}, {21, 11}, {-1, 11}}},
      {{{0, 0}, {12, 0}, {12, 10}, {0, 10}}},
      {{{0, 0}, {12, 0}, {12, 4}, {0, 4}}, {{10, 0}, {20, 0}, {20, 10}, {10, 10}}},
      {{{100, 100}, {101, 100}, {101, 101}}},
  };
  const std::vector<std::pair<Point, Point>> ends{{{1, 5}, {19, 5}}, {{1, 5}, {11, 5}}, {{1, 1}, {19, 9}},
                                                  {{1, 5}, {1, 5}}, {{19, 1}, {2, 9}}};
  for (const Polygons& record : records) {
    // The grid is built from the same record that is passed along with it. It may change how
    // points are looked up but not which path comes out.
    const tolvik::geo::shape::polygon::RingGrid grid(record);
    for (const auto& [from, to] : ends)
      EXPECT_EQ(axis.path_between_cleared(record, from, to, &grid), axis.path_between_cleared(record, from, to));
  }
}

TEST(MedialAxisCleared, LcaOfNodeWithItselfAndRoot) {
  auto built = ma::MedialAxis::compute({{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {}, 0.5, 1.0);
  const auto& axis = std::get<ma::MedialAxis>(built);
  // A node is its own lowest common ancestor, and the root is the ancestor of each node, including
  // itself.
  for (std::size_t v = 0; v < axis.nodes.size(); ++v) {
    EXPECT_EQ(axis.find_lca(v, v), v);
    EXPECT_EQ(axis.find_lca(v, axis.root), axis.root);
  }
}

TEST(MedialAxisCleared, MaskMatchesEachRingsOwnTest) {
  auto built = ma::MedialAxis::compute({{0, 0}, {40, 0}, {40, 20}, {0, 20}}, {}, 0.5, 1.0);
  const auto& axis = std::get<ma::MedialAxis>(built);
  ASSERT_GT(axis.nodes.size(), 20u);
  Polygon wavy;
  for (int i = 0; i < 400; ++i) {
    // The radius swings between 6.2 and 7.8 in nine waves around (12, 10), giving a ring of 400
    // points with many dents.
    const double t = 2.0 * std::numbers::pi * i / 400.0, r = 7.0 + 0.8 * std::sin(9.0 * t);
    wavy.push_back({12.0 + r * std::cos(t), 10.0 + r * std::sin(t)});
  }
  // A hole ring is a fragment of its own and holds its nodes like any ring;
  // a node on an edge is inside; a two-point ring holds nothing.
  const Point on = axis.nodes.back().position;
  // The second ring lies wholly inside the wavy one, and the third has an edge that runs straight
  // through the last node.
  const Polygons cleared{wavy,
                         {{10, 8}, {10, 12}, {14, 12}, {14, 8}},
                         {{on.x - 1, on.y}, {on.x + 1, on.y}, {on.x, on.y + 1}},
                         {{30, 5}, {35, 15}}};
  const std::vector<bool> mask = axis.build_cleared_mask(cleared);
  ASSERT_EQ(mask.size(), axis.nodes.size());
  std::size_t inside = 0;
  for (std::size_t i = 0; i < axis.nodes.size(); ++i) {
    bool want = false;
    // A node counts as cleared if any one ring holds it. Rings inside others do not cancel out, as
    // they would under an even-odd rule.
    for (const Polygon& ring : cleared)
      want = want || tolvik::geo::shape::polygon::is_point_in_polygon(ring, axis.nodes[i].position.x,
                                                                      axis.nodes[i].position.y);
    EXPECT_EQ(mask[i], want) << "node " << i;
    inside += want;
  }
  // Some nodes must be inside and some outside, or a mask of one constant value could pass.
  EXPECT_GT(inside, 0u);
  EXPECT_LT(inside, axis.nodes.size());
  EXPECT_TRUE(mask.back());
}
