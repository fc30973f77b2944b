#include "ops/assembly/adaptive/adaptive_clearing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/loop.hpp"
#include "ops/cut/stepper.hpp"

namespace tolvik::ops::assembly::adaptive {

namespace loop {

// The loop: set up, go to the start, then runs of steps (loop_run.cpp), each
// closed by a commit of its sweeps, and a resume search and a travel
// (loop_resume.cpp) between them, until one of them ends the clearing.
ClearingRun ClearingLoop::run() {
  set_up();
  StartPose start = start_pose();
  const std::optional<Bore> bore = bore_for(start);
  if (bore && !(bore->radius > 0.0)) return not_entered(start.pose.pos.xy());
  if (bore) start.pose.pos = {bore->centre.x, bore->centre.y, start.pose.pos.z};
  enter(start, bore);
  for (;;) {
    if (const auto cause = cut_run()) return end(*cause);
    if (const auto cause = close_run()) return end(*cause);
    if (const auto cause = resume()) return end(*cause);
  }
}

namespace {

std::string cap_text(EndCause cause, const ClearingLimits& limits, double remaining) {
  char buf[200];
  if (cause == EndCause::CallCap)
    std::snprintf(buf, sizeof buf,
                  "adaptive_clearing: stopped at the %llu stepper-call cap with %.3f mm2 of actionable area "
                  "remaining",
                  static_cast<unsigned long long>(limits.stepper_calls), remaining);
  else if (cause == EndCause::ResumeCap)
    std::snprintf(buf, sizeof buf,
                  "adaptive_clearing: stopped at the %llu resume cap with %.3f mm2 of actionable area remaining",
                  static_cast<unsigned long long>(limits.resumes), remaining);
  else
    std::snprintf(buf, sizeof buf,
                  "adaptive_clearing: stopped where no resume point was left with %.3f mm2 of actionable area "
                  "remaining",
                  remaining);
  return buf;
}

Polygon counter_clockwise(Polygon ring) {
  if (polygon::get_polygon_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
  return ring;
}

}  // namespace

double run_step_length(const AdaptiveClearingSpec& spec) {
  return std::min(spec.step_length, kLongestStepRadii * spec.tool_radius);
}

ClearingLoop::ClearingLoop(FaceState& face, Tracelet& tracelet, const AdaptiveClearingSpec& spec, const State& state,
                           const ClearingLimits& limits, Unentered unentered, Approach approach)
    : face_(face),
      cleared_(face.cleared),
      tracelet_(tracelet),
      spec_(spec),
      state_(state),
      limits_(limits),
      unentered_(unentered),
      approach_(approach),
      r_(spec.tool_radius),
      s_(run_step_length(spec)),
      z_(spec.target_z),
      cancellable_(static_cast<bool>(spec.cancel_check)),
      boundary_(counter_clockwise(face.stock_region.boundary)),
      islands_(face.stock_region.islands),
      trace_(tracelet, face) {
  auto [valid, inset_area] = part::cleared_area::inset_region_with_area(boundary_, islands_, r_);
  opts_.valid_area = std::move(valid);
  inset_area_ = inset_area;
}

bool ClearingLoop::has_work() const {
  return !(opts_.valid_area.empty() || spec_.area_tolerance >= inset_area_) && !cleared_.fragments.empty();
}

ClearingRun ClearingLoop::end(EndCause cause) {
  commit();
  batch_ = 0;
  report_exit();
  if (cause != EndCause::Finished) report_cap(cause);
  out_.end = ToolPose{tool_.pos, tool_.heading};
  return out_;
}

void ClearingLoop::report_exit() {
  if (!tracelet_.keep_events) return;
  trace_helpers::emit_exit(tracelet_, tool_, prev_, cleared_, face_, reasons_, details_, route_details_,
                           resume_point_, candidates_, tracker_);
}

void ClearingLoop::report_cap(EndCause cause) {
  const double rem = remaining(true);
  if (rem < spec_.area_tolerance) return;
  out_.cap_warning = cap_text(cause, limits_, rem);
  trace_.warn_at_exit(out_.cap_warning);
}

void ClearingLoop::commit() {
  if (batch_ == 0) return;
  // Short runs (a narrow channel, where every run ends before a full batch)
  // still compact now and then: a record left uncompacted grows with every
  // sweep, and each query reads all of it. Not after every batch's worth: in
  // a pocket of long runs that put the next resumes on the slivers the
  // simplification leaves, and cost more than it saved.
  if (uncompacted_ >= kCompactAfterBatches * spec_.expansion_batch_size) {
    cleared_.commit_batch_compacted(face_.stock_region, spec_.tolerance, kCompactAbove);
    uncompacted_ = 0;
  } else {
    cleared_.commit_batch_spliced();
  }
}

}  // namespace loop

namespace polygon = geo::shape::polygon;
using geo::Polygon;
using part::part::FaceState;

ClearingLimits clearing_limits(const part::stock_region::StockRegion& region, const AdaptiveClearingSpec& spec) {
  double area = std::fabs(polygon::get_polygon_signed_area(region.boundary));
  double walls = polygon::get_polygon_perimeter(region.boundary);
  for (const Polygon& island : region.islands) {
    area -= std::fabs(polygon::get_polygon_signed_area(island));
    walls += polygon::get_polygon_perimeter(island);
  }
  area = std::max(area, 0.0);
  const double r = spec.tool_radius, s = loop::run_step_length(spec);
  const double per_step = target_area_per_distance(r, spec.step_over, s) * s;
  // Far beyond any pocket a run can clear, and exact as a double.
  static constexpr double kCeiling = 1e15;
  auto scaled = [](double need, std::uint64_t floor) {
    return need > static_cast<double>(floor) ? static_cast<std::uint64_t>(std::min(need, kCeiling)) : floor;
  };
  ClearingLimits limits;
  if (per_step > 0.0) limits.stepper_calls = scaled(std::ceil(4.0 * area / per_step), kMaxStepperCalls);
  if (spec.step_over > 0.0 && r > 0.0)
    limits.resumes = scaled(std::ceil(4.0 * walls / spec.step_over + area / (100.0 * r * r)), kMaxResumes);
  return limits;
}

namespace {

// The caller's numbers, before any of them steers the tool.
void check_arguments(const AdaptiveClearingSpec& spec) {
  lib::require_positive(spec.tool_radius, "tool_radius");
  if (!(std::isfinite(spec.max_deflection_deg) && spec.max_deflection_deg >= 0.0)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", spec.max_deflection_deg);
    throw lib::ValueError(std::string("max_deflection_deg must be finite and not negative, got ") + buf);
  }
  cut::stepper::check_step_length(spec.step_length);
}

}  // namespace

ClearingRun adaptive_clearing(FaceState& face, Tracelet& tracelet, const AdaptiveClearingSpec& spec,
                              const State& state, Unentered unentered, Approach approach) {
  check_arguments(spec);
  const ClearingLimits limits = clearing_limits(face.stock_region, spec);
  // Each step is a command of the result: a pocket that needs more steps
  // than the result may hold is refused before the first one.
  lib::require_count_at_most(static_cast<double>(limits.stepper_calls) / 4.0, static_cast<double>(kMaxCuttingSteps),
                             "cutting step count");
  return adaptive_clearing(face, tracelet, spec, state, limits, unentered, approach);
}

ClearingRun adaptive_clearing(FaceState& face, Tracelet& tracelet, const AdaptiveClearingSpec& spec,
                              const State& state, const ClearingLimits& limits, Unentered unentered,
                              Approach approach) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::adaptive_clearing");
  check_arguments(spec);
  loop::ClearingLoop loop(face, tracelet, spec, state, limits, unentered, approach);
  if (!loop.has_work()) return {};
  return loop.run();
}

}  // namespace tolvik::ops::assembly::adaptive
