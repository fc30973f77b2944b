/*
 * Checks curve fitting and overcut extraction on short, hand-built command lists whose results can
 * be worked out on paper. With both flags true, arcs and Beziers pass through unchanged and divide
 * the lines into separate runs; with both false, they are flattened and fitted again. The shared
 * mixed() list feeds the result, progress and tolerance checks, so changing a command there also
 * changes the expected progress pairs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

#include "geo/algo/fitting.hpp"
#include "geo/algo/overcut.hpp"
#include "geo/command.hpp"
#include "lib/error.hpp"

using namespace tolvik::geo;
using namespace tolvik::geo::algo;

namespace {

void expect_near(Point3 a, Point3 b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Follows the line to (2, 0, 0) in mixed(). The second argument is the centre relative to that
// start, so the centre is (3, 0, 0) and the radius 1.
const Command kArc = Command::arc({4, 0, 0}, {1, 0, 0}, {0, 0, 1});
const Command kBezier = Command::bezier({4, 1, 0}, {6, 1, 0}, {6, 0, 0});

std::vector<Command> mixed() {
  return {Command::move({0, 0, 0}), Command::line({1, 0, 0}), Command::line({2, 0, 0}), kArc, kBezier,
          Command::line({7, 0, 0}), Command::move({10, 10, 0}), Command::line({11, 10, 0})};
}

}  // namespace

TEST(FitCurves, KeptCurvesSplitRunsAndLinesMerge) {
  // The lines to x = 1 and x = 2 are collinear and become one. The line to x = 7 stays apart
  // because the two kept curves lie in between.
  const std::vector<Command> want{Command::move({0, 0, 0}), Command::line({2, 0, 0}), kArc, kBezier,
                                  Command::line({7, 0, 0}), Command::move({10, 10, 0}),
                                  Command::line({11, 10, 0})};
  EXPECT_EQ(fit_curves(mixed(), 0.01, true, true), want);
}

TEST(FitCurves, ProgressForEveryCommandButMoves) {
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  fit_curves(mixed(), 0.01, true, true, [&](std::size_t k, std::size_t n) { calls.emplace_back(k, n); });
  // The first number is the command's index plus one. The Moves at indices 0 and 6 make no call,
  // so 1 and 7 are absent, yet both still count in the total of 8.
  const std::vector<std::pair<std::size_t, std::size_t>> want{{2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {8, 8}};
  EXPECT_EQ(calls, want);
}

TEST(FitCurves, FlattenedCurvesAreRefitted) {
  // A half circle about (5, 0) comes back as arcs on the same circle; a
  // straight Bezier as one line.
  const std::vector<Command> in{Command::move({0, 0, 0}), Command::arc({10, 0, 0}, {5, 0, 0}, {0, 0, -1}),
                                Command::bezier({11, 0, 0}, {13, 0, 0}, {15, 0, 0})};
  const auto out = fit_curves(in, 0.01, false, false);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out.front(), in.front());
  Point3 start = out.front().end;
  // Skips the leading Move and the final Line. An arc stores its centre relative to its own start,
  // so start has to follow each arc's end.
  for (std::size_t i = 1; i + 1 < out.size(); ++i) {
    ASSERT_TRUE(out[i].is_arc());
    EXPECT_TRUE(out[i].clockwise());
    expect_near(start + out[i].a, {5, 0, 0}, 1e-6);
    start = out[i].end;
  }
  expect_near(start, {10, 0, 0});
  EXPECT_EQ(out.back(), Command::line({15, 0, 0}));
}

TEST(FitCurves, DegenerateLists) {
  EXPECT_TRUE(fit_curves({}, 0.1, true, true).empty());
  const std::vector<Command> moves{Command::move({1, 2, 3}), Command::move({4, 5, 6})};
  EXPECT_EQ(fit_curves(moves, 0.1, true, true), moves);
  // Before any Move the run starts at the origin.
  EXPECT_EQ(fit_curves({Command::line({1, 0, 0}), Command::line({2, 0, 0})}, 0.1, true, true),
            std::vector<Command>{Command::line({2, 0, 0})});
}

TEST(FitCurves, ToleranceMustBePositiveAndFinite) {
  // NaN compares false with everything, so a plain "t <= 0" test would let it through.
  for (double t : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(fit_curves(mixed(), t, true, true), tolvik::lib::ValueError);
  }
}

TEST(FitPointsRecursive, EndBeyondTheListThrows) {
  const std::vector<Point3> pts{{0, 0, 0}, {1, 0, 0}};
  // The end index is inclusive: with two points the last valid one is 1.
  EXPECT_THROW(fit_points_recursive(pts, 0, 2, 0.1), std::out_of_range);
  // A start past the end is an empty range and returns before the bounds are checked, although 2
  // is out of range here too.
  EXPECT_TRUE(fit_points_recursive(pts, 5, 2, 0.1).empty());
}

TEST(AngularTraversal, WrapsEachStepOnce) {
  EXPECT_EQ(angular_traversal({{1, 0, 0}}, {0, 0}), 0.0);
  // Three quarter turns clockwise through the -pi/pi seam.
  EXPECT_NEAR(angular_traversal({{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}}, {0, 0}), 1.5 * std::numbers::pi, 1e-12);
  // The angles are 0, -pi/2, pi and pi/2. The raw middle step of 3pi/2 wraps to -pi/2. This list
  // turns the opposite way to the one above, yet the total is positive again: the result is a
  // magnitude.
  EXPECT_NEAR(angular_traversal({{1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}}, {0, 0}), 1.5 * std::numbers::pi, 1e-12);
}

TEST(OvercutRows, NothingToAdd) {
  EXPECT_FALSE(extract_overcut_rows({Command::move({0, 0, 0})}, 5.0));
  const std::vector<Command> two{Command::move({0, 0, 0}), Command::line({1, 0, 0})};
  EXPECT_FALSE(extract_overcut_rows(two, 0.0));
  EXPECT_FALSE(extract_overcut_rows(two, std::nan("")));
  // Only zero-length commands after the first.
  EXPECT_FALSE(extract_overcut_rows({Command::move({0, 0, 0}), Command::line({0, 0, 0})}, 5.0));
}

TEST(OvercutRows, MoveCountsTowardsTheDistance) {
  const std::vector<Command> cmds{Command::move({0, 0, 0}), Command::move({5, 0, 0}), Command::line({10, 0, 0})};
  // The first command only sets the start. The Move to x = 5 uses 5 of the 7 units and is copied
  // whole; the remaining 2 cut the Line at x = 7.
  const auto rows = extract_overcut_rows(cmds, 7.0);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], cmds[1]);
  EXPECT_EQ((*rows)[1].kind, CommandKind::Line);
  expect_near((*rows)[1].end, {7, 0, 0});
}
