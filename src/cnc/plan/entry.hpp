#pragma once
// How the tool gets from the safe height to cutting depth at the entry point
// of one wide region: a helix and a widening spiral when the region is wide
// enough, else a toroidal clear along a ramp carrier, else a zig-zag ramp.
#include <string>
#include <vector>

#include "cnc/plan/plan.hpp"
#include "ops/assembly/defaults.hpp"
#include "ops/feature/region.hpp"

namespace tolvik::cnc::plan {

struct EntryWorkplanOptions {
  Polygons islands;  // the ramp-carrier search and the tool-centre area read them
  double tool_radius = ops::assembly::defaults::kToolRadius;
  double step_over = ops::assembly::defaults::kGrowthStepOver;
  double safe_z = ops::assembly::defaults::kSafeZ;
  double target_z = ops::assembly::defaults::kTargetZ;
  double plunge_pitch = ops::assembly::defaults::kPlungePitch;
  double safe_margin = ops::assembly::defaults::kSafeMargin;
  double angular_step = ops::assembly::defaults::kAngularStep;
};

// lib::ValueError naming the option when a length that can only be an error
// (tool radius, step-over, pitch, angular step) is not positive and finite,
// when another number is not finite, or when safe_z is not above target_z.
void check_entry_options(const EntryWorkplanOptions& o);
// lib::ValueError unless both heights are finite and safe_z lies above target_z.
void check_heights(double safe_z, double target_z);

// One or two steps with `face_id` and no region. Options are checked first.
std::vector<PlanStep> plan_entry(const ops::feature::region::Region& region, const EntryWorkplanOptions& options,
                                 const std::string& face_id);

}  // namespace tolvik::cnc::plan
