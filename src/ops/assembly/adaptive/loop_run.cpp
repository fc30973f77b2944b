// One run of stepper calls and its end.
#include "ops/assembly/adaptive/loop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/panic.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/motion_common.hpp"
#include "ops/cut/interp.hpp"
#include "trace/records.hpp"

namespace tolvik::ops::assembly::adaptive::loop {

namespace {

std::string wrong_side_text(double dir_sign, double total, double left, const cut::stepper::StepResult& res) {
  char buf[300];
  std::snprintf(buf, sizeof buf,
                "adaptive_clearing: wrong-side safehold  dir_sign=%.1f  total=%.6f  left=%.6f  right=%.6f  "
                "pos=(%.3f,%.3f)  heading=%.4f",
                dir_sign, total, left, total - left, res.next.x, res.next.y, res.heading);
  return buf;
}

}  // namespace

std::optional<EndCause> ClearingLoop::cut_run() {
  segment_heading_ = tool_.heading;
  run_steps_ = 0;
  run_length_ = 0.0;
  run_cut_ = 0.0;
  stride_ = cut::stepper::make_stride(
      opts_, [&](double l) { return target_area_per_distance(r_, spec_.step_over, l); });
  stalled_ = false;
  for (;;) {
    switch (step_once()) {
      case Next::Step:
        break;
      case Next::EndRun:
        return std::nullopt;
      case Next::Finish:
        return EndCause::Finished;
      case Next::CallCap:
        return EndCause::CallCap;
    }
  }
}

ClearingLoop::Next ClearingLoop::step_once() {
  if (cancelled()) {
    report_exit();
    throw lib::TolvikError(lib::ErrorKind::Cancelled);
  }
  total_ = cleared_.total_area();
  if (finished()) return Next::Finish;
  const double h = tool_.smoothed_heading();
  const double predicted = tool_.predicted_angle(opts_.max_deflection);
  const auto res =
      cut::stepper::step_stride(cleared_, {tool_.pos.x, tool_.pos.y}, h, predicted, opts_, stride_).result;
  // A step that does not move the tool is no step: the stepper answers Ok
  // at its own position when none of its trials stood in the tool-centre
  // region but a step straight on would cut, and a run of such answers
  // neither cuts nor stalls (the stall test scales with the length
  // travelled) until the call cap.
  const bool ok = res.status == cut::stepper::StepStatus::Ok &&
                  geo::distance(tool_.pos.xy(), res.next) > kLeastStepShare * s_;
  if (ok) take_step(res);
  tracker_.prune(tool_.pos, r_);
  total_ = cleared_.total_area();
  if (!ok) {
    // A short run stopped by a step close to a full slot went into a slot.
    const bool into_slot = run_cut_ < slot_run_cut_ && res.cut_area > near_slot_;
    slot_runs_ = into_slot ? slot_runs_ + 1 : 0;
    return Next::EndRun;
  }
  ++run_steps_;
  run_length_ += geo::distance(prev_.xy(), res.next);
  run_cut_ += res.cut_area;
  if (run_steps_ % kStallCheckSteps == 0) {
    // Steps grow where the engagement is steady: the least cut is per length travelled.
    stalled_ = cut_.stall * (run_length_ / (s_ * static_cast<double>(kStallCheckSteps))) > total_ - stall_area_;
    stall_area_ = total_;
    run_length_ = 0.0;
    if (stalled_) {
      tool_.pos = prev_;  // the stalled step is neither written nor swept
      return Next::EndRun;
    }
  }
  trace_.line(tool_.pos);
  expand(res.next);
  const Engagement engagement = engagement_at(res.next);
  record_cut(res, engagement);
  prev_ = tool_.pos;
  total_ = cleared_.total_area();
  // At least a step's worth (see settle_batch): the engagement area is 0
  // wherever the disk stands in cleared area.
  if (total_ - last_resume_area_ >= std::max(engagement.area, cut_.low)) tried_.clear();
  if (calls_ + 1 >= limits_.stepper_calls) return Next::CallCap;
  ++calls_;
  return Next::Step;
}

void ClearingLoop::take_step(const cut::stepper::StepResult& res) {
  tool_.heading = res.heading;
  tool_.pos = {res.next.x, res.next.y, z_};
  tool_.push_gyro({std::cos(res.heading), std::sin(res.heading)});
  if (res.iters <= kPredictorMaxIters) tool_.update_predictor(res.iteration_angle);
  const auto [total, left] = cleared_.cut_area_split({prev_.x, prev_.y}, res.next, r_);
  const double wrong = spec_.ccw ? left : total - left;
  // The stepper's limit scales with the length of the step.
  const double limit = cut_.wrong_side * std::max(1.0, geo::distance(prev_.xy(), res.next) / s_);
  if (wrong > limit && wrong > total - wrong)
    throw lib::Panic(wrong_side_text(dir_sign_, total, left, res));
  tracker_.on_step(tool_.pos, opts_.valid_area, tool_.heading, r_);
}

void ClearingLoop::expand(Point next) {
  if (batch_ == 0) {
    TOLVIK_PROF("tolvik::ops::part::cleared_area::begin_batch");
    cleared_.begin_batch();
  }
  cleared_.expand_batched({prev_.x, prev_.y}, next, r_);
  forget_probes_near({prev_.x, prev_.y}, next);
  ++batch_;
  ++uncompacted_;
  if (batch_ >= spec_.expansion_batch_size) {
    cleared_.commit_batch_compacted(face_.stock_region, spec_.tolerance, kCompactAbove);
    batch_ = 0;
    uncompacted_ = 0;
  }
}

Engagement ClearingLoop::engagement_at(Point p) const {
  Engagement e;
  if (r_ > 0.0) {
    // Only a distance below the radius tells: the record near p answers it
    // without an edge grid of the whole record made again at every batch.
    const double d = cleared_.signed_distance_near(p, r_);
    const double u = std::clamp(d / r_, -1.0, 1.0);
    e.angle = 2.0 * kPi - 2.0 * std::acos(u);
    e.area = (e.angle - std::sin(e.angle)) * (r_ * r_ * 0.5);
    e.chord = std::fabs(d) < r_ ? r_ - std::fabs(d) : 0.0;
  }
  return e;
}

void ClearingLoop::record_cut(const cut::stepper::StepResult& res, const Engagement& engagement) {
  double cut_area = 0.0;
  {
    TOLVIK_PROF("tolvik::ops::part::cleared_area::cut_area");
    cut_area = cleared_.cut_area_split({prev_.x, prev_.y}, res.next, r_).first;
  }
  trace_.cut(tool_, prev_, static_cast<std::uint32_t>(res.iters), engagement, cut_area, res.iteration_angle);
}

std::optional<EndCause> ClearingLoop::close_run() {
  if (stalled_) settle_batch();
  if (cancelled()) throw lib::TolvikError(lib::ErrorKind::Cancelled);
  if (!stalled_) settle_batch();
  // The batch just committed may finish the pocket; a resume travel first
  // would be wasted.
  if (finished() || only_slivers_left()) return EndCause::Finished;
  return std::nullopt;
}

bool ClearingLoop::only_slivers_left() {
  if (total_ < cut_.full) return false;
  const double left = remaining_->thin_estimate(cleared_);
  if (left < least_left_ - kLeastProgress) {
    least_left_ = left;
    least_left_at_ = resume_count_;
    return false;
  }
  if (resume_count_ < least_left_at_ + kStalledRuns) return false;
  least_left_at_ = resume_count_;  // asked again after as many more runs
  return remaining_->left_of_thin(cleared_).cuttable < spec_.area_tolerance;
}

void ClearingLoop::settle_batch() {
  commit();
  total_ = cleared_.total_area();
  // Only a step's worth of new cutting lets earlier candidates back in: a
  // resume whose run cuts a crumb and fails would otherwise be chosen again
  // and again without end.
  if (total_ - last_resume_area_ >= cut_.low) tried_.clear();
  batch_ = 0;
}
}  // namespace tolvik::ops::assembly::adaptive::loop
