#pragma once
// How the tool gets from the safe height to cutting depth at the entry point
// of one wide region: a helix and a widening spiral when the region is wide
// enough, else a toroidal clear along a ramp carrier, else a zig-zag ramp.
#include <string>
#include <vector>

#include "cnc/plan/plan.hpp"
#include "ops/feature/region.hpp"

namespace tolvik::cnc::plan {

struct EntryWorkplanOptions {
  Polygons islands;  // only the ramp-carrier search reads them
  double tool_radius = 3.0;
  double step_over = 2.0;
  double safe_z = 2.0;
  double target_z = -5.0;
  double plunge_pitch = 1.0;
  double safe_margin = 1.0;
  double angular_step = 0.1;
};

// lib::ValueError naming the option when a length that can only be an error
// (tool radius, step-over, pitch, angular step) is not positive and finite.
void check_entry_options(const EntryWorkplanOptions& o);

// One or two steps with `face_id` and no region. Options are checked first.
std::vector<PlanStep> plan_entry(const ops::feature::region::Region& region, const EntryWorkplanOptions& options,
                                 const std::string& face_id);

}  // namespace tolvik::cnc::plan
