// The resume search between runs and the travel to the pose it finds.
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

// Takes the packed word apart lowest byte first: 0x0201 gives details[0] = 1, details[1] = 2 and
// zero in the entries after them.
trace_helpers::RouteDetails unpack_route_details(std::uint32_t packed) {
  trace_helpers::RouteDetails details{};
  for (std::size_t i = 0; i < details.size(); ++i) details[i] = static_cast<std::uint8_t>(packed >> (8 * i));
  return details;
}

}  // namespace

// Returns nothing when the tool stands at a new pose and another run may start, otherwise the
// cause that ends the loop; no_resume() may also throw.
std::optional<EndCause> ClearingLoop::resume() {
  // Tested before the count goes up: with a limit of 3, three searches run and the fourth call
  // ends here.
  if (resume_count_ >= limits_.resumes) return EndCause::ResumeCap;
  ++resume_count_;
  // Cleared for each search, because no_resume() reads these reasons to tell a routing failure
  // from a lack of candidates.
  reasons_.fill(0);
  const std::optional<Resume> next = find_resume();
  if (!next) return no_resume();
  resume::descend_to_depth(tracelet_, z_);
  if (next->feed.size() > 1) feed_in(next->feed, next->pose);
  // The tool moves only now: travel_to() takes tool_.pos as the start of its travel, and feed_in()
  // works on copies of the tool.
  tool_.pos = next->pose.pos;
  tool_.heading = next->pose.heading;
  // Directions pushed during the last run must not bend the smoothed heading of the first steps
  // from here.
  tool_.reset_gyro();
  // The points and counts are taken before close_segment() below, so the trace gets the segments
  // as the search saw them.
  auto hug_xy = trace_helpers::xy_of(tracker_.segments.ordered_points());
  const auto counts = tracker_.segment_counts_ref();
  prev_ = tool_.pos;
  // total_ is not read again after feed_in(), so what the feed cleared counts towards the next
  // run's stall check and towards the gain that empties tried_.
  stall_area_ = total_;
  last_resume_area_ = total_;
  last_resume_pos_ = segment_start_ = tool_.pos;
  tracker_.close_segment();
  if (tracelet_.keep_events)
    trace_.resume(tool_, trace_helpers::resume_exit_meta(cleared_, face_, reasons_, details_, route_details_,
                                                         next->pose.pos, candidates_, std::move(hug_xy), counts,
                                                         next->source, next->route_source));
  // Counts the next run's first step in advance, as step_once() does for each following one, so
  // with a cap of 10 the loop ends here once calls_ is 9.
  if (calls_ + 1 >= limits_.stepper_calls) return EndCause::CallCap;
  ++calls_;
  return std::nullopt;
}

// Asks for one proposal after another until one has both an approach feed and a route. A pose that
// would soon stop in a slot is held back, and only the first such pose is kept, for when nothing
// better turns up.
std::optional<ClearingLoop::Resume> ClearingLoop::find_resume() {
  // Travels do not cut: the record stays the same through the whole search.
  const resume::ClearedDistance cleared_distance(cleared_);
  if (!valid_nearest_) valid_nearest_.emplace(opts_.valid_area);
  if (face_.geometry && !walls_nearest_) walls_nearest_.emplace(face_walls_);
  // The reach of the offset probes' records (see set_up), the longer of the two.
  if (!walk_memo_) walk_memo_.emplace((kProbeReachRadii + 1.0) * r_ + (kProbeReachSteps + 1.0) * s_ + 1.0);
  walk_memo_->next_search();
  walk_memo_->sync(cleared_);
  if (axis_ && !axis_memo_) axis_memo_.emplace(*axis_);
  std::optional<Resume> into_slot;
  int slot_poses = 0;
  for (;;) {
    const std::vector<ToolPose> hug = tracker_.segments.ordered_points();
    const resume::ResumeContext ctx{spec_,          opts_,           face_,           hug,
                                    tried_,         spec_.step_over, s_,              axis_,
                                    segment_start_, segment_heading_, last_resume_area_, last_resume_pos_,
                                    false,          &cleared_distance, &*probe_memo_,
                                    &*offset_memo_, &*valid_nearest_, &*walk_memo_,
                                    axis_memo_ ? &*axis_memo_ : nullptr, &frontier_clips_,
                                    face_.geometry ? &face_walls_ : nullptr,
                                    face_.geometry ? &*walls_nearest_ : nullptr};
    const auto [source, found] = resume::try_resume(ctx, tool_, reasons_, details_, candidates_);
    if (source == resume::kNoResume) return first_into_slot(into_slot);
    resume_point_ = found.pos;
    // Recorded before any check, so a pose that fails below is not simply proposed again; the loop
    // relies on this to move on to other candidates.
    tried_.push_back(found.pos);
    // The look-ahead comes last because it simulates a whole series of steps; it is reached only
    // after enough runs in a row have ended in a slot.
    const bool slot = slot_creep_ && slot_runs_ >= kSlotRunsBeforeLookAhead && runs_into_slot(found);
    if (slot && into_slot) {
      // The held pose counts as the first: were the limit 4, the third further slot pose would end
      // the search.
      if (++slot_poses >= kMaxSlotPoses) return first_into_slot(into_slot);
      continue;
    }
    // A pose whose disk meets stock is reached by a feed from a point over
    // cleared area; none such counts as a candidate that cannot be routed.
    auto feed =
        resume::approach_path(cleared_, opts_.valid_area, found.pos.xy(), found.heading, r_, s_, &cleared_distance,
                              opts_.prepared_valid_area.get());
    if (!feed) continue;
    if (slot) {
      // Routed only when it is taken in the end: a travel appends its moves.
      ++slot_poses;
      // The route source 0 is a placeholder that first_into_slot() overwrites once the travel is
      // made.
      into_slot = Resume{source, 0, found, std::move(*feed)};
      continue;
    }
    // The travel ends over the feed's first point, not the pose itself; feed_in() covers the rest.
    // Without a route the loop asks for the next proposal.
    if (const auto route = travel_to({feed->front().x, feed->front().y, found.pos.z}))
      return Resume{source, *route, found, std::move(*feed)};
  }
}

// Makes the travel that was put off for the held pose. There is no second fallback: if this route
// fails, the search ends with nothing.
std::optional<ClearingLoop::Resume> ClearingLoop::first_into_slot(std::optional<Resume>& into_slot) {
  if (!into_slot) return std::nullopt;
  const Point from = into_slot->feed.front();
  const auto route = travel_to({from.x, from.y, into_slot->pose.pos.z});
  if (!route) return std::nullopt;
  into_slot->route_source = *route;
  return std::move(into_slot);
}

// Steps a copy of the tool forward from the pose. The record is not expanded, so each step is
// judged against the stock as it stands now. The answer is yes only if a step fails close to a
// full slot before the run has cut slot_run_cut_, the same measure step_once() applies to real
// runs.
bool ClearingLoop::runs_into_slot(const ToolPose& pose) const {
  Tool t = tool_;
  t.pos = pose.pos;
  t.heading = pose.heading;
  t.reset_gyro();
  Point at = pose.pos.xy();
  double cut = 0.0, travelled = 0.0;
  while (cut < slot_run_cut_ && travelled < kSlotLookAheadRadii * r_) {
    const auto res = cut::stepper::step_run(cleared_, at, t.smoothed_heading(),
                                            t.predicted_angle(opts_.max_deflection), opts_, s_,
                                            opts_.target_area_pd)
                         .result;
    if (res.status != cut::stepper::StepStatus::Ok) return res.cut_area > near_slot_;
    // Without this exit a step that stays in place would add neither cut nor length, and the loop
    // would not end. The negated comparison also stops on a NaN distance.
    if (!(geo::distance(at, res.next) > kLeastStepShare * s_)) return false;
    cut += res.cut_area;
    travelled += geo::distance(at, res.next);
    at = res.next;
    t.pos = {at.x, at.y, z_};
    t.heading = res.heading;
    t.push_gyro({std::cos(res.heading), std::sin(res.heading)});
    if (res.iters <= kPredictorMaxIters) t.update_predictor(res.iteration_angle);
  }
  return false;
}

// Only a routing error becomes an empty result, which lets the search go on; other errors pass
// through. The route details are stored in both cases, so the trace can show why a travel failed.
std::optional<std::uint8_t> ClearingLoop::travel_to(Point3 to) {
  std::uint32_t packed = 0;
  std::uint8_t route_source = 0;
  // Built only when empty: travels cut nothing, so the candidates of one search can share it.
  if (!travel_stock_) travel_stock_ = resume::travel_stock(cleared_, face_.stock_region);
  try {
    route_source = resume::emit_resume_travel(tracelet_, cleared_, axis_, tool_.pos, to, face_, spec_, &packed,
                                              &face_islands_, &*travel_stock_);
  } catch (const lib::TolvikError& e) {
    route_details_ = unpack_route_details(packed);
    if (e.kind() == lib::ErrorKind::RoutingError) return std::nullopt;
    throw;
  }
  route_details_ = unpack_route_details(packed);
  return route_source;
}

void ClearingLoop::feed_in(const geo::Polyline& feed, const ToolPose& to) {
  for (std::size_t i = 1; i < feed.size(); ++i) {
    const Point from = feed[i - 1], at = feed[i];
    // Measured before the record is expanded below; afterwards the same sweep would find its stock
    // already gone.
    const double cut_area = cleared_.cut_area_split(from, at, r_).first;
    trace_.line({at.x, at.y, z_});
    cleared_.expand({from, at}, r_);
    // Remembered probe results near this segment were taken against the record before it grew.
    forget_probes_near(from, at);
    Tool at_pose = tool_;
    at_pose.pos = {at.x, at.y, z_};
    // Points on the way face along their segment; the last takes the heading the next run starts
    // with.
    at_pose.heading = i + 1 == feed.size() ? to.heading : std::atan2(at.y - from.y, at.x - from.x);
    trace_.cut(at_pose, {from.x, from.y, z_}, 0, Engagement{}, cut_area, 0.0);
  }
}

EndCause ClearingLoop::no_resume() {
  // Pending sweeps go into the record first, so that the remaining area is judged with all cuts
  // counted.
  commit();
  batch_ = 0;
  if (remaining(true) < spec_.area_tolerance) return EndCause::Finished;
  // Stock in parts the tool never got into does not block the finish here; it is reported in out_
  // instead.
  if (unentered_ == Unentered::Leave && entered_remaining() < spec_.area_tolerance) {
    out_.unreached = remaining(true);
    out_.unentered = unentered_parts();
    return EndCause::Finished;
  }
  if (unentered_ == Unentered::Warn) return EndCause::NoResume;
  report_exit();
  // A proposal near a tried pose is, in this loop, one whose travel could not be routed.
  const bool routing =
      std::any_of(reasons_.begin(), reasons_.end(), [](std::uint8_t b) { return b == resume::kReasonNearTried; });
  if (routing) throw lib::TolvikError(lib::ErrorKind::RoutingError, "all resume candidates failed routing");
  throw lib::TolvikError(lib::ErrorKind::ResumePointNotFound, "all resume strategies failed");
}

// Each outer ring of the valid area with the holes that lie in it.
std::vector<Polygons> ClearingLoop::valid_area_parts() const {
  std::vector<Polygons> out;
  for (const Polygon& shell : opts_.valid_area) {
    // Shells have positive signed area and holes negative, so holes and degenerate rings start no
    // part.
    if (shell.size() < 3 || polygon::get_polygon_signed_area(shell) <= 0.0) continue;
    Polygons part{shell};
    // One vertex decides whether a hole belongs to the shell, which holds as long as rings do not
    // cross.
    for (const Polygon& hole : opts_.valid_area)
      if (hole.size() >= 3 && polygon::get_polygon_signed_area(hole) <= 0.0 &&
          polygon::is_point_in_polygon(shell, hole[0].x, hole[0].y))
        part.push_back(hole);
    out.push_back(std::move(part));
  }
  return out;
}

// Measures what is left only in parts where the tool disk already fits somewhere in cleared
// ground. With no such part the result is 0, which no_resume() takes as nothing left to do there.
double ClearingLoop::entered_remaining() {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::entered_remaining");
  // The radius is reduced by the graze allowance, so a disk that barely touches stock still counts
  // as standing in cleared area.
  const Polygons centres = disk_centres_within(cleared_.fragments, r_ - resume::kStockGraze);
  Polygons entered;
  for (Polygons& part : valid_area_parts()) {
    if (!polygon::get_polygons_group_intersection(part, centres).empty())
      entered.insert(entered.end(), part.begin(), part.end());
  }
  if (entered.empty()) return 0.0;
  ReachableRemaining left(boundary_, islands_, entered, r_, kFinishInsetSteps * s_, s_, turn_,
                          kLowShare * opts_.target_area_pd);
  return left(cleared_, true);
}

// The counterpart of entered_remaining(): it measures each part without a standing place
// separately.
std::vector<UnenteredPart> ClearingLoop::unentered_parts() {
  const Polygons centres = disk_centres_within(cleared_.fragments, r_ - resume::kStockGraze);
  std::vector<UnenteredPart> out;
  for (Polygons& part : valid_area_parts()) {
    if (!polygon::get_polygons_group_intersection(part, centres).empty()) continue;
    ReachableRemaining left(boundary_, islands_, part, r_, kFinishInsetSteps * s_, s_, turn_,
                            kLowShare * opts_.target_area_pd);
    const double area = left(cleared_, true);
    // Parts below the tolerance are dropped, so the listed areas can add up to less than
    // out_.unreached.
    if (area >= spec_.area_tolerance) out.push_back({std::move(part), area});
  }
  return out;
}
}  // namespace tolvik::ops::assembly::adaptive::loop
