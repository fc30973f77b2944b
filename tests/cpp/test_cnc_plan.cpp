// The regions that confine planned steps, which Python never sees: each keeps
// the face's islands that reach into it, and no others.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cnc/plan/clearing.hpp"
#include "ops/assembly/adaptive/adaptive_clearing.hpp"

using namespace tolvik;

namespace {

// Two 60 mm lobes joined by a 4 mm channel, too narrow for a 3 mm tool, so
// both lobes are entered from above; the island sits in the left lobe.
ops::part::part::Part dumbbell_with_island() {
  const geo::Polygon boundary = {{0, 0},   {60, 0},   {60, 28},  {100, 28}, {100, 0}, {160, 0},
                                 {160, 60}, {100, 60}, {100, 32}, {60, 32},  {60, 60}, {0, 60}};
  const geo::Polygons islands = {{{20, 20}, {20, 30}, {30, 30}, {30, 20}}};
  return ops::part::part::Part::from_polygons(boundary, islands, {160, 60});
}

}  // namespace

TEST(CncPlan, ConfinedStepsKeepTheirRegionsIslands) {
  cnc::plan::ClearingWorkplanOptions o;
  o.finishing = true;
  const cnc::plan::Plan plan = cnc::plan::plan_clearing(dumbbell_with_island(), "", o);
  std::size_t left = 0, right = 0;
  for (const auto& s : plan.steps) {
    ASSERT_TRUE(s.region.has_value()) << s.spec->name();
    const bool is_left = s.region->first.front().x < 80 && s.region->first.back().x < 80;
    if (is_left) {
      ++left;
      ASSERT_EQ(s.region->second.size(), 1u);
      EXPECT_EQ(s.region->second[0].front().x, 20);
    } else {
      ++right;
      EXPECT_TRUE(s.region->second.empty());
    }
  }
  EXPECT_GT(left, 0u);
  EXPECT_GT(right, 0u);
  EXPECT_EQ(plan.islands.size(), 1u);
}

// The clearing of a region reached through a passage starts where the tool
// came out of it: the passage end away from the region it came from.
TEST(CncPlan, ClearingAfterAPassageStartsAtItsFarEnd) {
  namespace assembly = ops::assembly;
  for (const double width : {6.5, 8.0}) {
    const double h = width / 2;
    const geo::Polygon boundary = {{0, 0},   {60, 0},   {60, 30 - h}, {100, 30 - h}, {100, 0}, {160, 0},
                                   {160, 60}, {100, 60}, {100, 30 + h}, {60, 30 + h},  {60, 60}, {0, 60}};
    const cnc::plan::Plan plan =
        cnc::plan::plan_clearing(ops::part::part::Part::from_polygons(boundary, {}, {160, 60}), "", {});
    // entry steps, the first clearing (confined to its lobe), the passage, the second clearing
    ASSERT_GE(plan.steps.size(), 3u);
    const auto first = std::find_if(plan.steps.begin(), plan.steps.end(),
                                    [](const auto& s) { return std::string(s.spec->name()) == "adaptive_clearing"; });
    ASSERT_NE(first, plan.steps.end());
    ASSERT_TRUE(first->region.has_value());
    const bool from_left = first->region->first.front().x < 80;
    ASSERT_NE(first + 2, plan.steps.end());
    const auto* next = std::any_cast<const assembly::adaptive::AdaptiveClearingSpec*>((first + 2)->spec->as_any());
    ASSERT_TRUE(next->start_pos.has_value()) << width;
    // The passage spans x 60..100: its path ends a few mm inside each mouth.
    const double into_passage = from_left ? 100.0 - next->start_pos->x : next->start_pos->x - 60.0;
    EXPECT_GT(into_passage, 0.0) << width;
    EXPECT_LT(into_passage, 6.0) << width;
    EXPECT_NEAR(next->start_pos->y, 30.0, 1e-6) << width;
    EXPECT_EQ(next->start_pos->z, -5.0);
  }
}
