#pragma once
// How the tool gets from the safe height to cutting depth at the entry point
// of one wide region: a helix and a widening spiral when the region is wide
// enough, else a toroidal clear along a ramp carrier, else a zig-zag ramp.
#include <optional>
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
  // The least radius of a helix, and the least length of a ramp, that goes
  // down into uncut stock; absent: a quarter of the tool radius.
  std::optional<double> min_entry_radius;
};

// The least entry radius the options ask for.
double least_entry_radius(double tool_radius, std::optional<double> min_entry_radius);
// The steepest descent into uncut stock, degrees: one pitch over the
// circumference of the least entry circle, and never steeper than 45.
double entry_ramp_angle(double plunge_pitch, double least_radius);

// lib::ValueError naming the option when a length that can only be an error
// (tool radius, step-over, pitch, angular step) is not positive and finite,
// when another number is not finite, when min_entry_radius is negative, or
// when safe_z is not above target_z.
void check_entry_options(const EntryWorkplanOptions& o);
// lib::ValueError unless both heights are finite and safe_z lies above target_z.
void check_heights(double safe_z, double target_z);
// lib::ValueError for a min_entry_radius that is given and negative or not finite.
void check_min_entry_radius(std::optional<double> min_entry_radius);

// One or two steps with `face_id` and no region, or none where no entry the
// tool can follow fits the region. Options are checked first.
std::vector<PlanStep> plan_entry(const ops::feature::region::Region& region, const EntryWorkplanOptions& options,
                                 const std::string& face_id);

}  // namespace tolvik::cnc::plan
