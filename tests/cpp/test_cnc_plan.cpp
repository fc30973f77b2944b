// The regions that confine planned steps, which Python never sees: each keeps
// the face's islands that reach into it, and no others.
#include <gtest/gtest.h>

#include "cnc/plan/clearing.hpp"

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
