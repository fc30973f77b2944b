#include <gtest/gtest.h>

#include <cmath>

#include "ops/feature/ramp.hpp"
#include "ops/feature/slot_path.hpp"

using tolvik::geo::Point;
using tolvik::geo::Polygons;
using tolvik::geo::Rect;
namespace ramp = tolvik::ops::feature::ramp;
namespace slot = tolvik::ops::feature::slot_path;

namespace {
Polygons square(double x0, double y0, double x1, double y1) { return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}; }
}  // namespace

TEST(ProbeDiskCentroid, PullsTowardsTheRegionAndTakesTheLargestPiece) {
  const Polygons strip = square(0, 0, 100, 4);
  // A disk wholly inside keeps its centre (the 24-gon is symmetric).
  auto inside = slot::probe_disk_centroid(square(0, 0, 100, 100), {50, 50}, 3.0);
  ASSERT_TRUE(inside);
  EXPECT_NEAR(inside->x, 50, 1e-9);
  EXPECT_NEAR(inside->y, 50, 1e-9);
  // A disk over the strip's lower edge is pulled up into it.
  auto pulled = slot::probe_disk_centroid(strip, {50, 0}, 3.0);
  ASSERT_TRUE(pulled);
  EXPECT_GT(pulled->y, 0.0);
  EXPECT_NEAR(pulled->x, 50, 1e-9);
  EXPECT_FALSE(slot::probe_disk_centroid(strip, {50, 20}, 3.0));
  EXPECT_FALSE(slot::probe_disk_centroid({}, {50, 0}, 3.0));
  // Two pieces: the larger one (right of x = 1) wins.
  Polygons two = square(-10, -10, -1, 10);
  two.push_back(square(1, -10, 10, 10).front());
  auto largest = slot::probe_disk_centroid(two, {0.5, 0}, 3.0);
  ASSERT_TRUE(largest);
  EXPECT_GT(largest->x, 1.0);
}

TEST(SweepAxis, LinesAreCappedAndShortPiecesSkipped) {
  const Polygons region = square(0, 0, 100, 10);
  const Rect bounds{0, 0, 100, 10};
  // A tiny radius asks for millions of lines; 32 are scanned, the first one wins.
  auto s = ramp::sweep_axis(bounds, true, region, 1.0, 1e-9);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->first.y, 10.0 * 0.5 / 32, 1e-12);
  EXPECT_NEAR(s->second.x - s->first.x, 100.0, 1e-9);
  // Vertical lines are 10 long: none reaches 11.
  EXPECT_FALSE(ramp::sweep_axis(bounds, false, region, 11.0, 3.0));
  // A NaN radius scans one line through the middle.
  auto one = ramp::sweep_axis(bounds, true, region, 1.0, std::nan(""));
  ASSERT_TRUE(one);
  EXPECT_NEAR(one->first.y, 5.0, 1e-12);
}
