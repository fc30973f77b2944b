#pragma once
// One engagement-controlled step of a round tool: the steering angle whose
// fresh cut per millimetre of travel matches a target, kept inside the valid
// area for the tool centre and, with a cutting direction, off the wrong side.
// The stepper only reads the cleared area.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <memory>
#include <numbers>

#include "geo/shape/ring_grid.hpp"
#include "geo/types.hpp"
#include "ops/cut/interp.hpp"
#include "ops/part/cleared_area.hpp"

namespace tolvik::ops::cut::stepper {

using geo::Point;
using geo::Polygons;
using part::cleared_area::ClearedArea;

enum class StepStatus : std::uint8_t { Ok = 0, BoundaryHit = 1, LostEngagement = 2, NoConvergence = 3 };

// The variant name ("Ok", "BoundaryHit", ...).
const char* step_status_name(StepStatus s) noexcept;

struct StepperOptions {
  Polygons valid_area;  // counter-clockwise rings are shells, the others holes
  double target_area_pd = 0.0;
  double step_length = 0.0;
  double radius = 0.0;
  double max_deflection = 0.0;
  double angle_min = -std::numbers::pi / 4.0;
  double angle_max = std::numbers::pi / 4.0;
  double dir_sign = 0.0;  // +1 clockwise, -1 counter-clockwise, 0 no side bias
  // `valid_area` prepared for the point tests (prepare_valid_area); used only
  // while it was made from this very `valid_area`, so a copy of the options
  // prepares its own.
  std::shared_ptr<const interp::ValidArea> prepared_valid_area;
};

// Prepares opts.valid_area once for every later step with these options;
// valid_area must not change afterwards.
void prepare_valid_area(StepperOptions& opts);

// point_in_valid_area(p, opts.valid_area), through the prepared area when there is one.
bool in_valid_area(const StepperOptions& opts, Point p);

struct StepResult {
  Point next;
  double heading = 0.0;  // radians in (-pi, pi]
  double cut_area = 0.0;
  std::uint64_t iters = 0;
  double iteration_angle = 0.0;
  StepStatus status = StepStatus::LostEngagement;
};

// The least cut of a step of `step_length` that the stepper accepts only when
// its search converged: above it a step is close to a full slot.
double soft_upper_cut(double radius, double step_length);

// lib::ValueError naming step_length unless it is positive and finite.
void check_step_length(double step_length);

// A negative or NaN max_deflection, and angle_min > angle_max when the
// fallback sweep runs, are internal errors; every other outcome is the status.
StepResult step(const ClearedArea& cleared, Point pos, double heading, double predicted_angle,
                const StepperOptions& opts);

// What the caller makes of a step. A probe takes a step only when its search
// cut something: when no trial did, the look-ahead and the fallback sweep
// cannot change its answer and are skipped (the status is LostEngagement).
enum class StepUse { Step, ProbeCut };
// `distance`, when given, is the signed boundary distance to cleared's
// fragments (negative inside): a probe's look-ahead and fallback sweep pass
// over the straight-on segments whose end disks it shows cut too little.
StepResult step(const ClearedArea& cleared, Point pos, double heading, double predicted_angle,
                const StepperOptions& opts, StepUse use,
                const geo::shape::polygon::SignedBoundaryDistance* distance = nullptr);

// The clearing loop's step: of `length` instead of opts.step_length (the
// limits scale with it), its angle found by secant steps from the predicted
// angle and a slope estimated from the tool's geometry instead of the
// bracket's fixed trial angles, which takes fewer area queries per step.
struct RunStep {
  StepResult result;
  bool converged = false;  // the search met the tolerance and no fallback chose the pose
};
RunStep step_run(const ClearedArea& cleared, Point pos, double heading, double predicted_angle,
                 const StepperOptions& opts, double length, double target_pd);

// The clearing loop's step length: the options' length wherever the
// engagement changes, growing (doubling up to `longest`) while it holds steady.
struct Stride {
  double base = 0.0;     // the options' step length
  double longest = 0.0;  // the longest step tried
  double length = 0.0;   // the next step's length, from base to longest
  std::optional<double> heading;  // of the last step taken
  // (length, target cut per distance) of the lengths tried, ascending: the
  // crescent of a longer step leaves out more of the slivers beside it, so
  // the same engagement shows as less cut per distance.
  std::vector<std::pair<double, double>> targets;
  double target_at(double length) const;
};
// target_at(l): the target cut per distance for steps of length l.
Stride make_stride(const StepperOptions& opts, const std::function<double(double)>& target_at);

// A step of stride.length when that step converges, keeps its straight line
// in the valid area and cuts within a few per cent of the target at both its
// ends; otherwise a step of the base length. Updates stride.length for the
// next step: longer after a converged step whose line bends little, back to
// the base length after any other.
RunStep step_stride(const ClearedArea& cleared, Point pos, double heading, double predicted_angle,
                    const StepperOptions& opts, Stride& stride);

}  // namespace tolvik::ops::cut::stepper
