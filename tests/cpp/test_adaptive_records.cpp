// The adaptive clearing records that have no Python surface: wall-hug
// tracking and the cutting direction of the spec's core record.
#include <gtest/gtest.h>

#include <vector>

#include "ops/assembly/adaptive/clearing_params.hpp"
#include "ops/assembly/adaptive/wallhug.hpp"

namespace {

using tolvik::ops::ToolPose;
using tolvik::geo::Point3;
using tolvik::geo::Polygons;
using tolvik::ops::assembly::adaptive::ccw_from_cut_direction;
using tolvik::ops::assembly::adaptive::wallhug::WallHugTracker;

// A 100 mm square: the wall distance of (x, 50) is x for x < 50.
const Polygons kArea{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
constexpr double kR = 3.0;

std::vector<double> xs(const std::vector<ToolPose>& poses) {
  std::vector<double> out;
  for (const auto& p : poses) out.push_back(p.pos.x);
  return out;
}

// Every step carries z -1.0 and heading 0.5, so a test can check that a recorded pose keeps both.
// The default y stays 50 mm from the top and bottom walls, which leaves x as the nearest distance.
void walk(WallHugTracker& t, std::initializer_list<double> x_values, double y = 50.0) {
  for (double x : x_values) t.on_step({x, y, -1.0}, kArea, 0.5, kR);
}

TEST(WallHug, ApproachThenLeaveRecordsTheNearestPoint) {
  WallHugTracker t;
  // 5.0 lies beyond kR; 2.5, 2.0 and 1.5 close in on the wall, and 4.0 ends the contact, which
  // records the pose at 1.5.
  walk(t, {5.0, 2.5, 2.0, 1.5, 4.0});
  EXPECT_EQ(xs(t.segments.current), (std::vector<double>{1.5}));
  EXPECT_EQ(t.segments.current[0].heading, 0.5);
  EXPECT_EQ(t.segments.current[0].pos.z, -1.0);
  EXPECT_FALSE(t.on_wall);
  EXPECT_FALSE(t.nearest.has_value());
}

TEST(WallHug, ConstantDistanceRecordsTheFirstPointEveryFourSteps) {
  WallHugTracker t;
  // The first step opens the contact at y = 10 and the other eight repeat its distance, giving two
  // records of four steps and a plateau count back at 0. An equal distance does not replace the
  // nearest point, so both records hold y = 10.
  for (int i = 0; i < 9; ++i) t.on_step({2.0, 10.0 + i, 0.0}, kArea, 0.0, kR);
  ASSERT_EQ(t.segments.current.size(), 2u);
  EXPECT_EQ(t.segments.current[0].pos.y, 10.0);
  EXPECT_EQ(t.segments.current[1].pos.y, 10.0);
  EXPECT_EQ(t.plateau_count, 0u);
  EXPECT_TRUE(t.on_wall);
}

TEST(WallHug, MovingAwayEndsTheContactAndTheNextNearStepOpensOne) {
  WallHugTracker t;
  // 2.5 is still within kR; growing from 2.0 is enough to end the contact.
  walk(t, {2.0, 2.5});
  EXPECT_EQ(xs(t.segments.current), (std::vector<double>{2.0}));
  EXPECT_FALSE(t.on_wall);
  // The new contact starts its own minimum: 2.4 counts although the last one reached 2.0.
  walk(t, {2.4});
  EXPECT_TRUE(t.on_wall);
  ASSERT_TRUE(t.nearest.has_value());
  EXPECT_EQ(t.nearest->second, 2.4);
}

TEST(WallHug, EmptyAreaIsNeverNear) {
  WallHugTracker t;
  t.on_step({0.0, 0.0, 0.0}, {}, 0.0, kR);
  EXPECT_FALSE(t.on_wall);
}

TEST(WallHug, SegmentsCountsOrderAndPruning) {
  WallHugTracker t;
  // The current segment's count comes first, even when it is empty.
  EXPECT_EQ(t.segment_counts_ref(), (std::vector<std::uint32_t>{0}));
  t.segments.current = {ToolPose{{0, 0, 0}, 0}, ToolPose{{3.0001, 0, 0}, 0}, ToolPose{{20, 0, 0}, 0}};
  EXPECT_EQ(t.segment_counts_ref(), (std::vector<std::uint32_t>{3}));
  t.on_wall = true;
  t.close_segment();
  EXPECT_FALSE(t.on_wall);
  EXPECT_EQ(t.segment_counts_ref(), (std::vector<std::uint32_t>{0, 3}));
  t.segments.current = {ToolPose{{7, 7, 0}, 0}};
  EXPECT_EQ(xs(t.segments.ordered_points()), (std::vector<double>{7, 0, 3.0001, 20}));

  // Exactly one radius away is pruned; `current` is never pruned.
  t.prune({3.0, 0.0, 99.0}, kR);
  // Distance is measured in XY, so z = 99 changes nothing: the points at 0 and 3.0001 go, the one
  // 17 mm away stays.
  EXPECT_EQ(xs(t.segments.finished[0]), (std::vector<double>{20}));
  // The last point is 7 mm away, and a finished segment left without points is dropped.
  t.prune({20.0, 7.0, 0.0}, 8.0);
  EXPECT_TRUE(t.segments.finished.empty());
  EXPECT_EQ(t.segments.current.size(), 1u);
}

TEST(AdaptiveSpec, OnlyLowerCaseCwCutsClockwise) {
  EXPECT_FALSE(ccw_from_cut_direction("cw"));
  for (const char* s : {"CW", "ccw", "", "cw "}) EXPECT_TRUE(ccw_from_cut_direction(s)) << s;
}

}  // namespace
