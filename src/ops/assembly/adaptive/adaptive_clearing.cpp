#include "ops/assembly/adaptive/adaptive_clearing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "geo/algo/medial_axis.hpp"
#include "geo/algo/offset.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/panic.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/resume.hpp"
#include "ops/assembly/adaptive/tool.hpp"
#include "ops/assembly/adaptive/trace_helpers.hpp"
#include "ops/assembly/adaptive/wallhug.hpp"
#include "ops/cut/stepper.hpp"
#include "trace/records.hpp"

namespace tolvik::ops::assembly::adaptive {

namespace P = geo::shape::polygon;
using geo::Point;
using geo::Point3;
using geo::Polygon;
using geo::Polygons;
using geo::algo::medial_axis::MedialAxis;
using part::part::FaceState;
using tool::Tool;

namespace {

constexpr double kPi = std::numbers::pi;

// Why a run ended at End.
enum class EndCause { Finished, CallCap, ResumeCap };

std::string cap_text(EndCause cause, const ClearingLimits& limits, double remaining) {
  char buf[200];
  if (cause == EndCause::CallCap)
    std::snprintf(buf, sizeof buf,
                  "adaptive_clearing: stopped at the %llu stepper-call cap with %.3f mm2 of actionable area "
                  "remaining",
                  static_cast<unsigned long long>(limits.stepper_calls), remaining);
  else
    std::snprintf(buf, sizeof buf,
                  "adaptive_clearing: stopped at the %llu resume cap with %.3f mm2 of actionable area remaining",
                  static_cast<unsigned long long>(limits.resumes), remaining);
  return buf;
}

// The fragment of least absolute area (the last among equals).
Point seed_centre(const Polygons& fragments) {
  std::size_t pick = 0;
  double best = 0.0;
  {
    TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_area");
    best = std::fabs(P::get_polygon_signed_area(fragments[0]));
    for (std::size_t i = 1; i < fragments.size(); ++i) {
      const double a = std::fabs(P::get_polygon_signed_area(fragments[i]));
      if (a <= best) {
        best = a;
        pick = i;
      }
    }
  }
  return P::get_polygon_centroid(fragments[pick]);
}

// The first point of the largest frontier ring, heading along the tangent
// around the seed centre in the cutting direction: a clockwise cut started on
// the counter-clockwise tangent has all its material on the wrong side and
// could never take its first step.
ToolPose initial_pose(const Polygons& frontier, Point centre, double z, bool ccw) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::initial_pose");
  const Polygon* chosen = nullptr;
  double best = 0.0;
  for (const Polygon& ring : frontier) {
    if (ring.size() < 3) continue;
    const double a = std::fabs(P::get_polygon_signed_area(ring));
    if (a > best) {
      best = a;
      chosen = &ring;
    }
  }
  if (!chosen) return {{centre.x, centre.y, z}, 0.0};
  const Point p = chosen->front();
  double h = std::fmod(std::atan2(p.y - centre.y, p.x - centre.x) + (ccw ? kPi : -kPi) / 2.0, 2.0 * kPi);
  if (h >= kPi) h -= 2.0 * kPi;
  if (h < -kPi) h += 2.0 * kPi;
  return {{p.x, p.y, z}, h};
}

}  // namespace

ClearingRun adaptive_clearing(FaceState& face, Tracelet& tracelet, const AdaptiveClearingSpec& spec,
                              const State& state) {
  return adaptive_clearing(face, tracelet, spec, state, ClearingLimits{});
}

ClearingRun adaptive_clearing(FaceState& face, Tracelet& tracelet, const AdaptiveClearingSpec& spec,
                              const State& state, const ClearingLimits& limits) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::adaptive_clearing");
  cut::stepper::check_step_length(spec.step_length);
  auto& cleared = face.cleared;
  const double r = spec.tool_radius, s = spec.step_length, z = spec.target_z;

  // ---- setup ----
  Polygon boundary = face.stock_region.boundary;
  if (P::get_polygon_signed_area(boundary) < 0.0) std::reverse(boundary.begin(), boundary.end());
  const Polygons islands = face.stock_region.islands;
  auto [valid, inset_area] = geo::algo::offset::compute_inset_region(boundary, islands, r);
  if (valid.empty() || spec.area_tolerance >= inset_area) return {};
  if (cleared.fragments.empty()) return {};

  const double dir_sign = spec.ccw ? -1.0 : 1.0;
  const double target = target_area_per_distance(r, spec.step_over, s);
  std::optional<MedialAxis> axis_value;
  {
    auto computed = MedialAxis::compute(boundary, islands, r, std::max(r, 2.0));
    if (auto* a = std::get_if<MedialAxis>(&computed)) axis_value = std::move(*a);
  }
  const MedialAxis* axis = axis_value ? &*axis_value : nullptr;
  cut::stepper::StepperOptions opts;
  opts.valid_area = std::move(valid);
  cut::stepper::prepare_valid_area(opts);
  opts.target_area_pd = target;
  opts.step_length = s;
  opts.radius = r;
  opts.max_deflection = spec.max_deflection_deg * kPi / 180.0;
  opts.dir_sign = dir_sign;
  const double full_threshold = inset_area - spec.area_tolerance;
  const double finish_inset = 1.5 * s;
  const double wrong_limit = 0.5 * s * target;
  const double stall_threshold = s * 100.0 * target * 0.15;
  const double half_r2 = r * r * 0.5;

  const Point centre = seed_centre(cleared.fragments);
  const Polygons frontier = cleared.frontier(face.stock_region, 0.5);
  ToolPose pose = initial_pose(frontier, centre, z, spec.ccw);
  double start_z = z;
  if (spec.start_pos) {
    pose.pos.x = spec.start_pos->x;
    pose.pos.y = spec.start_pos->y;
    start_z = spec.start_pos->z;
  }
  if (spec.start_heading) pose.heading = *spec.start_heading;
  Tool tool = Tool::make({pose.pos.x, pose.pos.y, start_z}, pose.heading, r);
  ClearingRun out;
  out.start = ToolPose{tool.pos, tool.heading};

  tracelet.attrs = trace_helpers::build_attrs(spec, boundary, islands, cleared.fragments, axis);
  {
    TraceEventData ev;
    ev.kind = trace::KIND_INIT;
    ev.tool = trace::ToolSnapshot{tool.pos.x, tool.pos.y, tool.pos.z, tool.heading,
                                  tool.pos.x, tool.pos.y, tool.pos.z};
    ev.progress = trace::ProgressSnapshot{0, static_cast<std::uint32_t>(tracelet.ops.size()), 0};
    ev.meta = trace_helpers::init_meta(cleared, face);
    tracelet.events.push_back(std::move(ev));
  }
  tracelet.ops.apply_state(state);
  tracelet.ops.move_to(tool.pos.x, tool.pos.y, z);
  tracelet.position = {tool.pos.x, tool.pos.y, z};
  tracelet.maybe_flush();

  // ---- run state ----
  Point3 prev = tool.pos;
  std::uint64_t c = 0, resume_count = 0, batch = 0;
  double T = cleared.total_area();
  double stall_area = T, last_resume_area = -1.0;
  std::vector<Point3> tried;
  Point3 segment_start = tool.pos, last_resume_pos = tool.pos;
  double segment_heading = tool.heading;
  wallhug::WallHugTracker tracker;
  resume::Reasons reasons{};
  resume::Details details{};
  resume::Candidates candidates{};
  trace_helpers::RouteDetails route_details{};
  Point3 resume_point{0.0, 0.0, 0.0};
  const bool cancellable = static_cast<bool>(spec.cancel_check);

  auto commit = [&] {
    if (batch > 0) cleared.commit_batch_local();
  };
  auto exit_event = [&] {
    trace_helpers::emit_exit(tracelet, tool, prev, cleared, face, reasons, details, route_details, resume_point,
                             candidates, tracker);
  };
  auto end = [&](EndCause cause) {
    commit();
    batch = 0;
    exit_event();
    if (cause != EndCause::Finished) {
      const double rem = cleared.actionable_remaining(face.stock_region, finish_inset);
      if (rem >= spec.area_tolerance) {
        out.cap_warning = cap_text(cause, limits, rem);
        // The exit event carries the same text as the caller's warning.
        tracelet.events.back().meta->insert_or_assign("warning", trace::MetaValue{out.cap_warning});
      }
    }
    out.end = ToolPose{tool.pos, tool.heading};
    return out;
  };
  auto settle_batch = [&] {
    commit();
    T = cleared.total_area();
    if (T > last_resume_area) tried.clear();
    batch = 0;
  };

  for (;;) {  // one run per pass
    segment_heading = tool.heading;
    std::uint64_t run_steps = 0;
    bool stalled = false;
    for (;;) {  // one stepper call per pass
      if (cancellable && spec.cancel_check()) {
        exit_event();
        throw lib::TolvikError(lib::ErrorKind::Cancelled);
      }
      T = cleared.total_area();
      if (T >= full_threshold && spec.area_tolerance > cleared.actionable_remaining(face.stock_region, finish_inset))
        return end(EndCause::Finished);
      const double h = tool.smoothed_heading();
      const double predicted = tool.predicted_angle(opts.max_deflection);
      const auto res = cut::stepper::step(cleared, {tool.pos.x, tool.pos.y}, h, predicted, opts);
      const bool ok = res.status == cut::stepper::StepStatus::Ok;
      if (ok) {
        tool.heading = res.heading;
        tool.pos = {res.next.x, res.next.y, z};
        tool.push_gyro({std::cos(res.heading), std::sin(res.heading)});
        if (res.iters <= 19) tool.update_predictor(res.iteration_angle);
        const auto [total, left] = cleared.cut_area_split({prev.x, prev.y}, res.next, r);
        const double wrong = spec.ccw ? left : total - left;
        if (wrong > wrong_limit && wrong > total - wrong) {
          char buf[300];
          std::snprintf(buf, sizeof buf,
                        "adaptive_clearing: wrong-side safehold  dir_sign=%.1f  total=%.6f  left=%.6f  right=%.6f  "
                        "pos=(%.3f,%.3f)  heading=%.4f",
                        dir_sign, total, left, total - left, res.next.x, res.next.y, res.heading);
          throw lib::Panic(buf);
        }
        tracker.on_step(tool.pos, opts.valid_area, tool.heading, r);
      }
      tracker.prune(tool.pos, r);
      T = cleared.total_area();
      if (!ok) break;
      ++run_steps;
      if (run_steps % 100 == 0) {
        stalled = stall_threshold > T - stall_area;
        stall_area = T;
        if (stalled) break;
      }
      tracelet.ops.line_to(tool.pos.x, tool.pos.y, z);
      tracelet.position = tool.pos;
      tracelet.maybe_flush();
      if (batch == 0) {
        TOLVIK_PROF("tolvik::ops::part::cleared_area::begin_batch");
        cleared.begin_batch();
      }
      cleared.expand_batched({prev.x, prev.y}, res.next, r);
      ++batch;
      if (batch >= spec.expansion_batch_size) {
        cleared.commit_batch_local();
        {
          TOLVIK_PROF("tolvik::ops::part::cleared_area::compact_if_needed");
          cleared.compact_if_needed_threshold(face.stock_region, spec.tolerance, 75);
        }
        batch = 0;
      }
      double eng_angle = 0.0, eng_area = 0.0, eng_chord = 0.0;
      if (r > 0.0) {
        const double d = P::get_signed_boundary_distance(cleared.fragments, res.next.x, res.next.y);
        const double u = std::clamp(d / r, -1.0, 1.0);
        eng_angle = 2.0 * kPi - 2.0 * std::acos(u);
        eng_area = (eng_angle - std::sin(eng_angle)) * half_r2;
        eng_chord = std::fabs(d) < r ? r - std::fabs(d) : 0.0;
      }
      double cut_area = 0.0;
      {
        TOLVIK_PROF("tolvik::ops::part::cleared_area::cut_area");
        cut_area = cleared.cut_area_split({prev.x, prev.y}, res.next, r).first;
      }
      TraceEventData ev;
      ev.kind = trace::KIND_MOVE;
      ev.move_kind = 0;  // cut
      ev.tool = trace::ToolSnapshot{tool.pos.x, tool.pos.y, tool.pos.z, tool.heading, prev.x, prev.y, prev.z};
      ev.progress = trace::ProgressSnapshot{tracelet.step, static_cast<std::uint32_t>(tracelet.ops.size()), 0};
      ev.meta = trace_helpers::cut_meta(tool, cleared, face, static_cast<std::uint32_t>(res.iters), eng_angle,
                                        eng_area, eng_chord, cut_area, res.iteration_angle);
      tracelet.events.push_back(std::move(ev));
      ++tracelet.step;
      prev = tool.pos;
      T = cleared.total_area();
      if (T - last_resume_area >= eng_area) tried.clear();
      if (c + 1 >= limits.stepper_calls) return end(EndCause::CallCap);
      ++c;
    }

    // ---- end of a run ----
    if (stalled) settle_batch();
    if (cancellable && spec.cancel_check()) throw lib::TolvikError(lib::ErrorKind::Cancelled);
    if (!stalled) settle_batch();

    // ---- resume phase ----
    if (resume_count >= limits.resumes) return end(EndCause::ResumeCap);
    ++resume_count;
    reasons.fill(0);
    std::uint8_t source = resume::kNoResume, route_source = 0;
    ToolPose found;
    for (;;) {
      const std::vector<ToolPose> hug = tracker.segments.ordered_points();
      const resume::ResumeContext ctx{spec,       opts,           face,          hug,
                                      tried,      spec.step_over, s,             axis,
                                      segment_start, segment_heading, last_resume_area, last_resume_pos};
      std::tie(source, found) = resume::try_resume(ctx, tool, reasons, details, candidates);
      if (source == resume::kNoResume) break;
      resume_point = found.pos;
      tried.push_back(found.pos);
      std::uint32_t packed = 0;
      try {
        route_source = resume::emit_resume_travel(tracelet, cleared, axis, tool.pos, found.pos, face, spec, &packed);
      } catch (const lib::TolvikError& e) {
        for (std::size_t i = 0; i < 4; ++i) route_details[i] = static_cast<std::uint8_t>(packed >> (8 * i));
        if (e.kind() == lib::ErrorKind::RoutingError) continue;
        throw;
      }
      for (std::size_t i = 0; i < 4; ++i) route_details[i] = static_cast<std::uint8_t>(packed >> (8 * i));
      break;
    }

    if (source == resume::kNoResume) {
      commit();
      batch = 0;
      const double rem = cleared.actionable_remaining(face.stock_region, finish_inset);
      if (rem < spec.area_tolerance) return end(EndCause::Finished);
      exit_event();
      const bool routing = std::any_of(reasons.begin(), reasons.end(), [](std::uint8_t b) { return b == 2; });
      if (routing) throw lib::TolvikError(lib::ErrorKind::RoutingError, "all resume candidates failed routing");
      throw lib::TolvikError(lib::ErrorKind::ResumePointNotFound, "all resume strategies failed");
    }

    tool.pos = found.pos;
    tool.heading = found.heading;
    tool.reset_gyro();
    const auto hug_xy = trace_helpers::xy_of(tracker.segments.ordered_points());
    const auto counts = tracker.segment_counts_ref();
    prev = tool.pos;
    stall_area = T;
    last_resume_area = T;
    last_resume_pos = segment_start = tool.pos;
    tracker.close_segment();
    TraceEventData ev;
    ev.kind = trace::KIND_RESUME;
    ev.tool = trace::ToolSnapshot{tool.pos.x, tool.pos.y, tool.pos.z, tool.heading,
                                  tool.pos.x, tool.pos.y, tool.pos.z};
    ev.progress = trace::ProgressSnapshot{tracelet.step, static_cast<std::uint32_t>(tracelet.ops.size()), 0};
    ev.meta = trace_helpers::resume_exit_meta(cleared, face, reasons, details, route_details, found.pos, candidates,
                                              hug_xy, counts, source, route_source);
    tracelet.events.push_back(std::move(ev));
    if (c + 1 >= limits.stepper_calls) return end(EndCause::CallCap);
    ++c;
  }
}

}  // namespace tolvik::ops::assembly::adaptive
