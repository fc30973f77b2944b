#pragma once
// The clearing plan of one pocket: its wide regions walked breadth first
// across the narrow passages between them, from the largest region on.
#include <optional>
#include <string>

#include "cnc/plan/plan.hpp"
#include "ops/assembly/defaults.hpp"
#include "ops/part/part.hpp"

namespace tolvik::cnc::plan {

struct ClearingWorkplanOptions {
  double tool_radius = ops::assembly::defaults::kToolRadius;
  double step_over = ops::assembly::defaults::kGrowthStepOver;
  double step_length = ops::assembly::defaults::kStepLength;
  double target_z = ops::assembly::defaults::kTargetZ;
  double safe_z = ops::assembly::defaults::kSafeZ;
  double wall_margin = ops::assembly::defaults::kWallMargin;
  double safe_margin = ops::assembly::defaults::kSafeMargin;
  double stock_to_leave = ops::assembly::defaults::kStockToLeave;
  double plunge_pitch = ops::assembly::defaults::kPlungePitch;
  double angular_step = ops::assembly::defaults::kAngularStep;
  double area_tolerance = ops::assembly::defaults::kAreaTolerance;
  double max_deflection_deg = ops::assembly::defaults::kMaxDeflectionDeg;
  bool finishing = false;
  // The least radius of a helix (length of a ramp) into uncut stock; absent: a quarter of the tool radius.
  std::optional<double> min_entry_radius;
};

// lib::ValueError naming the option for a tool radius, step-over, step
// length, pitch or angular step that is not positive and finite, for any
// other number that is not finite, and for a safe_z not above target_z.
void check_clearing_options(const ClearingWorkplanOptions& o);

// lib::ValueError for a face the part lacks (missing_face_message), an outline
// that encloses no region, and a tool radius that no region of the pocket admits.
Plan plan_clearing(const ops::part::part::Part& part, const std::string& face_id, const ClearingWorkplanOptions& options);

// "face_id: Part has no face \"id\"; its faces are ..." for a face id the part lacks.
std::string missing_face_message(const ops::part::part::Part& part, const std::string& face_id);

}  // namespace tolvik::cnc::plan
