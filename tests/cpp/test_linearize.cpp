/*
 * Checks how paths of moves, lines, arcs and Beziers are turned into simpler ones: curves into
 * short lines, arcs into Beziers, and runs of lines into fewer lines. Each command starts where
 * the previous one ended, so many tests follow end points through the output to show that no gap
 * opens. Copied commands are compared exactly, computed points mostly within 1e-12.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "geo/algo/arc_convert.hpp"
#include "geo/algo/linearize.hpp"
#include "geo/algo/simplify.hpp"
#include "geo/command.hpp"

using namespace tolvik::geo;
using namespace tolvik::geo::algo;

namespace {
constexpr double kPi = std::numbers::pi;
// Handle length for a quarter of a unit circle, from 4/3 * tan(angle / 4) with an angle of 90
// degrees; about 0.5523.
const double kK = 4.0 / 3.0 * std::tan(kPi / 8.0);

void expect_near(Point3 a, Point3 b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The arc's second point is an offset from its start, so the centre is (1, 0) + (-1, 0) = (0, 0)
// and the arc is a quarter turn to (0, 1, 0). The Bezier goes on from there to (2, 1, 2).
std::vector<Command> mixed_path() {
  return {Command::move({1, 0, 0}), Command::arc({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}),
          Command::bezier({0, 2, 1}, {2, 2, 1}, {2, 1, 2}), Command::line({5, 5, 5})};
}
}  // namespace

TEST(LinearizeData, CommandsWithoutCurvesAreCopiedExactly) {
  std::vector<Command> in{Command::move({1, 2, 3}), Command::line({4, 5, 6}), Command::line({7, 8, 9})};
  in[1].a = {9, 9, 9};  // fields a Line does not use still pass through
  EXPECT_EQ(linearize_data(in, 0.1), in);
  EXPECT_TRUE(linearize_data({}, 0.1).empty());
}

TEST(LinearizeData, CurvesBecomeChainedLines) {
  const auto in = mixed_path();
  const auto out = linearize_data(in, 0.05);
  // The move and the final line are copied as they are, so more than four commands means that at
  // least one curve was split.
  ASSERT_GT(out.size(), 4u);
  EXPECT_EQ(out.front(), in.front());
  EXPECT_EQ(out.back(), in.back());
  std::size_t moves = 0;
  for (std::size_t k = 1; k + 1 < out.size(); ++k) {
    EXPECT_EQ(out[k].kind, CommandKind::Line);
    moves += out[k].is_move();
  }
  EXPECT_EQ(moves, 0u);
  // The arc's last piece ends at its end point, where the Bezier's pieces start.
  bool arc_end_seen = false;
  for (const auto& c : out) arc_end_seen |= std::hypot(c.end.x, c.end.y - 1.0) < 1e-12 && c.end.z == 0.0;
  EXPECT_TRUE(arc_end_seen);
  expect_near(out[out.size() - 2].end, {2, 1, 2});
}

TEST(LinearizeData, CurveFirstStartsAtOrigin) {
  // With no Move before it the arc starts at (0, 0, 0). Its centre is then (1, 0) with radius 1,
  // which each piece's end must keep.
  const auto out = linearize_data({Command::arc({2, 0, 0}, {1, 0, 0}, {0, 0, 1})}, 0.1);
  ASSERT_GE(out.size(), 2u);
  for (const auto& c : out) EXPECT_NEAR(std::hypot(c.end.x - 1.0, c.end.y), 1.0, 1e-12);
  expect_near(out.back().end, {2, 0, 0});
}

TEST(LinearizeData, TinyBezierStillTwoLines) {
  for (double len : {0.0, 1e-6}) {
    const Point3 p{len, 0, 0};
    const auto out = linearize_data({Command::move({0, 0, 0}), Command::bezier(p, p, p)}, 1.0);
    // One move plus two lines: a Bezier far shorter than the tolerance, or of zero length, is
    // still cut in two.
    EXPECT_EQ(out.size(), 3u) << len;
  }
}

TEST(LinearizeData, BadToleranceIsBoundedNotFatal) {
  const auto in = mixed_path();
  for (double t : {0.0, -1.0, 1e-300, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()}) {
    const auto out = linearize_data(in, t);
    // Two commands are copied and the two curves give at most kMaxPiecesPerCommand each. The lower
    // limit of four means that neither curve may vanish, even for NaN or infinity.
    EXPECT_LE(out.size(), 2 + 2 * kMaxPiecesPerCommand) << t;
    ASSERT_GE(out.size(), 4u) << t;
    expect_near(out[out.size() - 2].end, {2, 1, 2});
    EXPECT_EQ(out.back(), in.back());
  }
}

TEST(ArcToBeziers, QuarterTurn) {
  // The last two numbers are the offset from start to centre, so (1, 0) + (-1, 0) puts the centre
  // at the origin.
  const auto b = convert_arc_to_beziers_from_array({1, 0, 0}, {0, 1, 0}, false, -1, 0);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].kind, CommandKind::Bezier);
  expect_near(b[0].a, {1, kK, 0});
  expect_near(b[0].b, {kK, 1, 0});
  EXPECT_EQ(b[0].end, (Point3{0, 1, 0}));
}

TEST(ArcToBeziers, FullTurnBothWays) {
  for (bool cw : {false, true}) {
    // Equal start and end points mean a whole turn, not an empty arc, and it comes out as four
    // quarters. The direction shows in the first end, at y = 1 or y = -1.
    const auto b = convert_arc_to_beziers_from_array({1, 0, 0}, {1, 0, 0}, cw, -1, 0);
    ASSERT_EQ(b.size(), 4u);
    expect_near(b[0].end, {0, cw ? -1.0 : 1.0, 0});
    expect_near(b[1].end, {-1, 0, 0});
    EXPECT_EQ(b[3].end, (Point3{1, 0, 0}));
  }
}

TEST(ArcToBeziers, SpiralHelixHalfTurn) {
  // The radius grows from 1 to 2 and z falls from 0 to -3 over the half turn. Halfway the radius
  // is 1.5 and z is -1.5, and the first piece's handles sit at a third and two thirds of that
  // drop, -0.5 and -1.
  const auto b = convert_arc_to_beziers_from_array({1, 0, 0}, {-2, 0, -3}, false, -1, 0);
  ASSERT_EQ(b.size(), 2u);
  expect_near(b[0].end, {0, 1.5, -1.5});
  expect_near(b[0].a, {1, kK, -0.5});
  expect_near(b[0].b, {1.5 * kK, 1.5, -1});
  EXPECT_EQ(b[1].end, (Point3{-2, 0, -3}));
}

TEST(ArcToBeziers, HundredDegreesGivesTwoHalves) {
  const double a = 100.0 * kPi / 180.0;
  const auto b = convert_arc_to_beziers_from_array({1, 0, 0}, {std::cos(a), std::sin(a), 0}, false, -1, 0);
  // 100 degrees is too much for one piece, and it is split into two of 50 rather than 90 and 10.
  ASSERT_EQ(b.size(), 2u);
  expect_near(b[0].end, {std::cos(a / 2), std::sin(a / 2), 0});
}

TEST(ArcToBeziers, ClockwiseQuarterTurnsRight) {
  const auto b = convert_arc_to_beziers_from_array({1, 0, 0}, {0, -1, 0}, true, -1, 0);
  ASSERT_EQ(b.size(), 1u);
  expect_near(b[0].a, {1, -kK, 0});
  expect_near(b[0].b, {kK, -1, 0});
}

TEST(ArcToBeziers, DegenerateGivesNothing) {
  // A zero offset puts the centre on the start point, so the radius is 0. The case below has a
  // radius of 1 but a sweep of just 5e-9 radians.
  EXPECT_TRUE(convert_arc_to_beziers_from_array({1, 0, 0}, {0, 1, 0}, false, 0, 0).empty());
  const Point3 tiny{std::cos(5e-9), std::sin(5e-9), 0};
  EXPECT_TRUE(convert_arc_to_beziers_from_array({1, 0, 0}, tiny, false, -1, 0).empty());
}

TEST(ArcsToBeziers, DegenerateArcBecomesLineSoThePathDoesNotJump) {
  const Point3 tiny{1 + 1e-3, 2, 0};
  const std::vector<Command> in{Command::move({1, 2, 0}), Command::arc(tiny, {0, 0, 0}, {0, 0, 1}),
                                Command::arc({0, 3, 0}, {-1, 0, 0}, {0, 0, 1})};
  const auto out = convert_arcs_to_beziers(in);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[1].kind, CommandKind::Line);
  // The next arc takes its start, and through its offset its centre, from this end point. Dropping
  // the degenerate arc would leave that start at (1, 2) instead.
  EXPECT_EQ(out[1].end, tiny);
  for (std::size_t k = 2; k < out.size(); ++k) EXPECT_EQ(out[k].kind, CommandKind::Bezier);
  EXPECT_EQ(out.back().end, in.back().end);
  EXPECT_TRUE(convert_arcs_to_beziers({}).empty());
}

// Each subpath keeps its Move and its end.
TEST(SimplifyData, SubpathsKeepTheirEnds) {
  const std::vector<Command> in{Command::move({0, 0, 0}), Command::line({1, 0, 0}), Command::line({2, 0, 0}),
                                Command::move({3, 0, 0}), Command::line({4, 0, 0}), Command::line({5, 0, 0})};
  // A tolerance of 100 exceeds the whole path, so every point that may be dropped is dropped. What
  // stays is the Move and last point of each subpath.
  const auto out = simplify_data(in, 100.0);
  EXPECT_EQ(out, (std::vector<Command>{in[0], in[2], in[3], in[5]}));
  const std::vector<Command> two{in[0], in[1]};
  EXPECT_EQ(simplify_data(two, 100.0), two);
}
