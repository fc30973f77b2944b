// Per-coordinate bounds of many curves, reached only from the core.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geo/shape/bezier.hpp"
#include "lib/error.hpp"

namespace bz = tolvik::geo::shape::bezier;

TEST(CubicBezierBounds1D, MatchesSingleCurveBounds) {
  // Curve 0 is 6t(1-t)(1-2t), whose extremes at t = (3 ± sqrt 3)/6 are ±sqrt(3)/3, well inside its
  // control values ±2. Curve 1 has evenly spaced values, so it is the straight 3t and its ends are
  // the bounds; curve 2 is constant.
  std::vector<double> q0{0.0, 0.0, 1.0}, q1{2.0, 1.0, 1.0}, q2{-2.0, 2.0, 1.0}, q3{0.0, 3.0, 1.0};
  auto [mins, maxs] = bz::compute_cubic_bezier_bounds_1d(q0, q1, q2, q3);
  ASSERT_EQ(mins.size(), 3u);
  EXPECT_NEAR(mins[0], -std::sqrt(3.0) / 3.0, 1e-12);
  EXPECT_NEAR(maxs[0], std::sqrt(3.0) / 3.0, 1e-12);
  EXPECT_EQ(mins[1], 0.0);
  EXPECT_EQ(maxs[1], 3.0);
  EXPECT_EQ(mins[2], 1.0);
  EXPECT_EQ(maxs[2], 1.0);
}

TEST(CubicBezierBounds1D, NanEndIsSkipped) {
  // The finite end 2 becomes both bounds; the control values of 1 must not pull the minimum down.
  std::vector<double> q0{NAN}, q1{1.0}, q2{1.0}, q3{2.0};
  auto [mins, maxs] = bz::compute_cubic_bezier_bounds_1d(q0, q1, q2, q3);
  EXPECT_EQ(mins[0], 2.0);
  EXPECT_EQ(maxs[0], 2.0);
}

TEST(CubicBezierBounds1D, MismatchedLengthsAreRefused) {
  std::vector<double> four{0, 1, 2, 3}, two{0, 1};
  EXPECT_THROW(bz::compute_cubic_bezier_bounds_1d(four, four, two, four), tolvik::lib::ValueError);
  EXPECT_THROW(bz::compute_cubic_bezier_bounds_1d(two, four, four, four), tolvik::lib::ValueError);
  auto [mins, maxs] = bz::compute_cubic_bezier_bounds_1d({}, {}, {}, {});
  EXPECT_TRUE(mins.empty() && maxs.empty());
}
