/*
 * Checks length, point, tangent and split calculations on single path commands, then how Geometry
 * breaks a path into segments. A command does not hold its start point, so the tests pass it to
 * each query. Queries with no answer give an empty result, and the tests dereference the others
 * directly. Expected numbers come from unit circles and simple curves that can be worked out by
 * hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geo/command.hpp"
#include "geo/geometry.hpp"

using namespace tolvik::geo;

namespace {
constexpr double kPi = std::numbers::pi;
void expect_near(Point3 a, Point3 b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(Command, FullCircleArc) {
  Command c = Command::arc({1, 0, 0}, {-1, 0, 0}, {0, 0, 1});
  Point3 s{1, 0, 0};
  // The end equals the start, which counts as a whole turn of radius 1, not an arc of length 0.
  EXPECT_NEAR(length(c, s), 2 * kPi, 1e-12);
  expect_near(*point_at(c, s, 0.5), {-1, 0, 0});
  expect_near(split_at_t(c, s, 0.5)->end, {-1, 0, 0});
}

TEST(Command, QuarterAndThreeQuarterArcs) {
  Point3 s{1, 0, 0};
  Command ccw = Command::arc({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  Command cw = Command::arc({0, 1, 0}, {-1, 0, 0}, {0, 0, -1});
  EXPECT_NEAR(length(ccw, s), kPi / 2, 1e-12);
  // Around the opposite normal the same endpoints are joined the long way, 270 degrees instead of
  // 90.
  EXPECT_NEAR(length(cw, s), 3 * kPi / 2, 1e-12);
  Point t = *tangent_at(ccw, s, 0);
  EXPECT_NEAR(t.x, 0, 1e-12);
  EXPECT_NEAR(t.y, 1, 1e-12);
  t = *tangent_at(cw, s, 0);
  EXPECT_NEAR(t.y, -1, 1e-12);
}

TEST(Command, HelicalSpiralAndDegenerateArcs) {
  Command helix = Command::arc({0, 1, 4}, {-1, 0, 0}, {0, 0, 1});
  EXPECT_NEAR(point_at(helix, {1, 0, 0}, 0.5)->z, 2.0, 1e-12);
  EXPECT_NEAR(length(helix, {1, 0, 0}), kPi / 2, 1e-12);

  Command spiral = Command::arc({0, 2, 0}, {-1, 0, 0}, {0, 0, 1});
  // The radius runs from 1 to 2, so halfway it is 1.5 at 45 degrees.
  double h = 1.5 * std::sqrt(0.5);
  expect_near(*point_at(spiral, {1, 0, 0}, 0.5), {h, h, 0});

  Command on_centre = Command::arc({1, 0, 0}, {0, 0, 0}, {0, 0, 1});
  EXPECT_EQ(length(on_centre, {0, 0, 0}), 0.0);
  expect_near(*point_at(on_centre, {0, 0, 0}, 0.5), {-0.5, 0, 0});
  expect_near(split_at_t(on_centre, {0, 0, 0}, 0.5)->end, {0.5, 0, 0});

  Command xz = Command::arc({0, 0, 1}, {-1, 0, 0}, {0, -1, 0});
  expect_near(*point_at(xz, {1, 0, 0}, 0.5), {std::sqrt(0.5), 0, 0.5});
  Point t = *tangent_at(xz, {1, 0, 0}, 0);
  EXPECT_EQ(t.x, 1.0);
  EXPECT_EQ(t.y, 0.0);
}

TEST(Command, LinesMovesAndBeziers) {
  Command degenerate = Command::line({1, 1, 0});
  Point t = *tangent_at(degenerate, {1, 1, 0}, 0.3);
  EXPECT_EQ(t.x, 1.0);
  EXPECT_FALSE(point_at(Command::move({1, 1, 1}), {}, 0.5));
  EXPECT_FALSE(split_at_t(Command::move({1, 1, 1}), {}, 0.5));
  // The length is taken in XY: the root of 9 + 16 is 5, and the z of 9 adds nothing.
  EXPECT_EQ(length(Command::move({3, 4, 9}), {}), 5.0);

  Command b = Command::bezier({0, 1, 10}, {1, 1, 10}, {1, 0, 0});
  expect_near(*point_at(b, {0, 0, 0}, 0.5), {0.5, 0.75, 0});
  Command head = *split_at_t(b, {0, 0, 0}, 0.5);
  // Splitting carries z through the Bezier weights, (3 * 10 + 3 * 10) / 8 = 7.5, whereas point_at
  // above gives 0.
  expect_near(head.end, {0.5, 0.75, 7.5});
  expect_near(head.a, {0, 0.5, 5});
  expect_near(head.b, {0.25, 0.75, 7.5});
  double l = length(b, {0, 0, 0});
  // The exact length is 2; a sum of chords falls just short of it.
  EXPECT_LT(l, 2.0);
  EXPECT_GT(l, 1.99);
}

TEST(Command, EqualityTreatsSignedZeroAsEqualAndNanAsUnequal) {
  EXPECT_EQ(Command::arc({1, 0, 0}, {0.0, 0, 0}, {0, 0, 1}), Command::arc({1, 0, 0}, {-0.0, 0, 0}, {0, 0, 1}));
  Command n = Command::line({std::nan(""), 0, 0});
  EXPECT_FALSE(n == n);
}

TEST(Geometry, SegmentsAndFromPoints) {
  Geometry g;
  g.line_to(1, 0).move_to(5, 5).line_to(6, 5).move_to(9, 9);
  auto s = g.segments();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].size(), 2u);
  EXPECT_EQ(s[0][0], (Point3{0, 0, 0}));
  EXPECT_EQ(s[2].size(), 1u);
  EXPECT_EQ(Geometry::from_points({{0, 0, 0}, {1, 0, 0}}, true).size(), 3u);
  EXPECT_EQ(Geometry::from_points({{1, 1, 1}}, true).size(), 1u);
  EXPECT_TRUE(Geometry().uniform_scalable);
}
