#pragma once
// The profile engine: one engagement-aware walk of the tool centre around a
// closed contour at cutting depth.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ops/assembly/mod.hpp"
#include "ops/assembly/defaults.hpp"

namespace tolvik::ops::assembly::profile {

struct ProfileParams {
  double step_length = defaults::kStepLength;
  double target_z = defaults::kTargetZ;
  double safe_z = defaults::kSafeZ;
  double tolerance = defaults::kTolerance;
  double tool_radius = defaults::kToolRadius;
  std::function<bool()> cancel_check;
  double engagement_area_threshold = 0.0;
  double engagement_angle_threshold = 0.0;
  double feed_reduction_factor = defaults::kFeedReductionFactor;
  double stock_to_leave = defaults::kStockToLeave;
};

// The most steps one walk may take: shortened steps advance a quarter step,
// so the budget counts quarter steps around the contour.
inline constexpr double kMaxProfileSteps = 10'000'000;

// lib::ValueError unless the step length is positive and finite and the walk
// of `perimeter` stays within kMaxProfileSteps.
std::uint64_t profile_step_budget(double perimeter, double step_length);

// How a walk reaches its depth at the contour's first point, and where it may leave the contour.
struct WalkSetup {
  // Straight down there and a straight cut to the start: the caller's point
  // over cleared area, for a contour whose start lies over stock.
  std::optional<geo::Point> lead_in;
  // Down the contour itself from the stock top, ending at the start at depth,
  // for a contour with no start over cleared area: a feed descent there would
  // plunge into stock.
  bool ramp = false;
  // Whether the tool may stand inside the contour (the pocket's wall contour)
  // or outside it (round an island, outside a boundary). Merging short cuts
  // cuts across the contour's corners on that side only: across the other
  // way the tool would come nearer the wall than its radius.
  bool free_inside = true;
};

// The steepest descent of a walk's ramp, in degrees against the XY plane.
inline constexpr double kProfileRampAngleDeg = 5.0;
// The stock top: a ramp begins its descent there.
inline constexpr double kProfileStockTop = 0.0;

// Walks `path` once in stored order. DegenerateGeometry "offset polygon too
// small" for fewer than 3 points; lib::ValueError for a bad step length;
// Cancelled, after the retract and the exit event, when cancel_check answers true.
Poses run_profile(part::part::FaceState& face, Tracelet& tracelet, const geo::Polygon& path,
                  const ProfileParams& params, const State& state, std::uint32_t polygon_index,
                  const WalkSetup& entry = {});

// Distance from p to the edge of the cleared record, negative inside it.
double cleared_distance(const geo::Polygons& fragments, geo::Point p);

// The vertices of path3 passed when walking forward from `from` to `to`.
std::vector<geo::Point3> intermediate_vertices(const geo::Polygon3& path3, geo::Point3 from, geo::Point3 to);

}  // namespace tolvik::ops::assembly::profile
