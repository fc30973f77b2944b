#pragma once
// The parameter record of adaptive clearing, read by the main loop and handed
// to the resume search, the resume travel, the routing and the trace.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "geo/types.hpp"
#include "ops/assembly/defaults.hpp"

namespace tolvik::ops::assembly::adaptive {

struct AdaptiveClearingSpec {
  std::optional<geo::Point3> start_pos;  // z is always target_z
  std::optional<double> start_heading;
  std::optional<std::string> trace_path;  // carried only; no file is written
  double tool_radius = defaults::kToolRadius;
  double step_over = defaults::kEngagementStepOver;
  double step_length = defaults::kStepLength;
  double target_z = defaults::kTargetZ;
  double safe_z = defaults::kSafeZ;
  double max_deflection_deg = defaults::kMaxDeflectionDeg;
  double wall_margin = defaults::kWallMargin;  // carried only
  double area_tolerance = defaults::kAreaTolerance;
  std::uint64_t expansion_batch_size = defaults::kExpansionBatchSize;
  double tolerance = defaults::kTolerance;
  std::function<bool()> cancel_check;  // true cancels; empty: never
  bool ccw = true;
  // No finishing walk follows (a plan without finishing): a run that leaves
  // stock within the tool's reach along the walls ends with a walk along
  // them, and a region still short of its reach is warned of.
  bool walk_walls = false;
};

// The fresh area per unit of travel that a tool of radius r cuts moving
// straight along a wall of uncut material at step-over `advance` with steps
// of `step_length`. A NaN radius is an internal error.
double target_area_per_distance(double radius, double advance, double step_length);

}  // namespace tolvik::ops::assembly::adaptive

namespace tolvik::ops::assembly::adaptive {

// Clockwise only for exactly "cw" (case-sensitive); any other text cuts
// counter-clockwise.
inline bool ccw_from_cut_direction(const std::string& cut_direction) { return cut_direction != "cw"; }

}  // namespace tolvik::ops::assembly::adaptive
