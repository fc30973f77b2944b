// The set-up of a clearing run and its start: the travel to the start at
// depth and the slot out of a seed too small for the tool disk.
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

void ClearingLoop::set_up() {
  dir_sign_ = spec_.ccw ? -1.0 : 1.0;
  const double target = target_area_per_distance(r_, spec_.step_over, s_);
  {
    auto computed = MedialAxis::compute(boundary_, islands_, r_, std::max(r_, kAxisMinSpacing));
    if (auto* a = std::get_if<MedialAxis>(&computed)) axis_value_ = std::move(*a);
  }
  axis_ = axis_value_ ? &*axis_value_ : nullptr;
  // The face's geometry does not change during the run: its islands are
  // taken apart once for all the run's travels.
  // The medial-axis resume reads them as its walls, the boundary first.
  if (face_.geometry) {
    auto [boundary, islands] = part::part::FaceState::boundary_and_islands(*face_.geometry);
    face_islands_ = islands;
    face_walls_.push_back(boundary ? std::move(*boundary) : Polygon{});
    face_walls_.insert(face_walls_.end(), islands.begin(), islands.end());
  }
  cut::stepper::prepare_valid_area(opts_);
  opts_.target_area_pd = target;
  opts_.step_length = s_;
  opts_.radius = r_;
  opts_.max_deflection = spec_.max_deflection_deg * kPi / 180.0;
  opts_.dir_sign = dir_sign_;
  near_slot_ = cut::stepper::soft_upper_cut(r_, s_);
  slot_run_cut_ = kSlotRunSteps * target * s_;
  slot_creep_ = target * s_ > kSlotCreepShare * near_slot_;
  cut_ = CutLimits(inset_area_, spec_.area_tolerance, s_, target);
  // A sliver thinner than the stepper's low limit over a step's length cannot
  // give a step within the limits, whichever way the tool runs along it.
  turn_ = opts_.max_deflection > 0.0 ? s_ / opts_.max_deflection : 0.0;
  remaining_.emplace(boundary_, islands_, opts_.valid_area, r_, kFinishInsetSteps * s_, s_, turn_,
                     kLowShare * target);
  probe_memo_.emplace(kProbeReachRadii * r_ + kProbeReachSteps * s_ + 1.0);
  // An offset probe marches up to a radius and a step before it probes.
  offset_memo_.emplace((kProbeReachRadii + 1.0) * r_ + (kProbeReachSteps + 1.0) * s_ + 1.0);
}

StartPose ClearingLoop::start_pose() const {
  const Point centre = seed_centre(cleared_.fragments, opts_.valid_area);
  // An entry narrower than the simplification (a helix of a few tenths of a
  // millimetre where the tool barely fits) would vanish from the frontier,
  // and the run would start at the seed's centre with no slot out of it.
  Polygons frontier = cleared_.frontier(face_.stock_region, kFrontierSimplify);
  if (frontier.empty()) frontier = cleared_.frontier(face_.stock_region, 0.0);
  auto [slot, starts] = initial_pose(frontier, cleared_.fragments, opts_.valid_area, centre, r_, z_, spec_.ccw);
  // A seed barely larger than the disk holds it but leaves no room to turn out.
  // The disk centres within the seed run past the tool-centre region where
  // the seed was cut along its edge (a slot to the end of a strip).
  std::optional<ToolPose> inside;
  for (const ToolPose& candidate : starts)
    if (cut::interp::point_in_valid_area(candidate.pos.xy(), opts_.valid_area) &&
        cut::stepper::step(cleared_, candidate.pos.xy(), candidate.heading, 0.0, opts_).status ==
            cut::stepper::StepStatus::Ok) {
      inside = candidate;
      break;
    }
  // The slot only within the tool-centre region.
  if (slot.lead_out && !(cut::interp::point_in_valid_area(slot.pose.pos.xy(), opts_.valid_area) &&
                         cut::interp::point_in_valid_area(*slot.lead_out, opts_.valid_area)))
    slot = {{{slot.lead_out->x, slot.lead_out->y, z_}, slot.pose.heading}, std::nullopt};
  StartPose start = inside ? StartPose{*inside, std::nullopt} : slot;
  // From above the tool goes down only where its disk stands in cleared
  // ground, even where no first step can be taken from there: the slot's
  // start is where an entry went down, and a run that comes from above
  // without one would plunge beside the cleared edge.
  if (!inside && approach_ == Approach::FromAbove)
    for (const ToolPose& candidate : starts)
      if (cut::interp::point_in_valid_area(candidate.pos.xy(), opts_.valid_area)) {
        start = {candidate, std::nullopt};
        break;
      }
  if (spec_.start_pos) {
    start.lead_out.reset();
    // A start handed in where the tool does not fit (the far end of a
    // passage drawn a little off its centre-line) goes down beside it.
    const Point given = spec_.start_pos->xy();
    const Point at = standing_point(given, opts_.valid_area, r_);
    start.pose.pos = {at.x, at.y, spec_.start_pos->z};
    // Where the step before left the tool (a passage's end, just past this
    // region's edge) its disk stands in cleared area, and beside it may not:
    // the tool goes down there and feeds over, not down onto stock.
    if (!(at == given) && disk_in_cleared(given) && !disk_in_cleared(at)) {
      start.pose.pos = {given.x, given.y, spec_.start_pos->z};
      start.lead_out = at;
      start.held = false;
    }
    // A start whose disk meets stock (the end of a passage a little off the
    // point the step before left the tool at) is fed to from the nearest
    // point where the disk stands in cleared ground, not gone down onto.
    if (!start.lead_out && !disk_in_cleared(at))
      if (const auto from = cleared_stand_near(at)) {
        start.pose.pos = {from->x, from->y, spec_.start_pos->z};
        start.lead_out = at;
      }
  }
  // A run whose start disk meets stock (a piece of a stroke the steps before
  // nearly cut, where no first step can be taken) would have the tool go down
  // onto it: it feeds over from the nearest point where the disk stands in
  // cleared ground instead.
  if (!spec_.start_pos && !inside && !start.lead_out && !disk_in_cleared(start.pose.pos.xy()))
    if (const auto from = cleared_stand_near(start.pose.pos.xy())) {
      start.lead_out = start.pose.pos.xy();
      start.pose.pos = {from->x, from->y, start.pose.pos.z};
    }
  if (spec_.start_heading) start.pose.heading = *spec_.start_heading;
  return start;
}

std::optional<Point> ClearingLoop::cleared_stand_near(Point p) const {
  const Polygons centres = disk_centres_within(cleared_.fragments, r_ - resume::kStockGraze);
  std::optional<polygon::ClosestPoint> near;
  for (const Polygon& ring : centres)
    if (const auto c = polygon::get_polygon_closest_point(ring, p.x, p.y))
      if (!near || c->distance_squared < near->distance_squared) near = c;
  if (!near || near->distance_squared > kStandReachRadii * kStandReachRadii * r_ * r_) return std::nullopt;
  // Off the edge of the disk centres by a thousandth of the radius, into them.
  const Point q = near->point, d = q - p;
  const double len = std::sqrt(geo::dot(d, d));
  const Point at = len > 0.0 ? q + (1e-3 * r_ / len) * d : q;
  if (!cut::interp::point_in_valid_area(at, opts_.valid_area) || !disk_in_cleared(at)) return std::nullopt;
  return at;
}

void ClearingLoop::enter(const StartPose& start) {
  tool_ = Tool::make(start.pose.pos, start.pose.heading, r_);
  out_.start = ToolPose{tool_.pos, tool_.heading};
  tracelet_.attrs = trace_helpers::build_attrs(spec_, boundary_, islands_, cleared_.fragments, axis_);
  trace_.init(tool_);
  if (approach_ == Approach::FromAbove) trace_.over(tracelet_.position, tool_.pos.xy(), spec_.safe_z);
  trace_.enter(state_, {tool_.pos.x, tool_.pos.y, z_});
  if (start.lead_out) {
    // Held within the tool-centre region: a straight slot across a curved
    // strip barely wider than the disk would cut into its wall.
    const geo::Polyline path = start.held ? motion::held_within(opts_.valid_area, {tool_.pos.xy(), *start.lead_out})
                                          : geo::Polyline{tool_.pos.xy(), *start.lead_out};
    for (std::size_t i = 1; i < path.size(); ++i) {
      cleared_.expand_step(path[i - 1], path[i], r_);
      forget_probes_near(path[i - 1], path[i]);
      tool_.pos = {path[i].x, path[i].y, z_};
      trace_.line(tool_.pos);
    }
  }
  prev_ = tool_.pos;
  total_ = cleared_.total_area();
  stall_area_ = total_;
  segment_start_ = last_resume_pos_ = tool_.pos;
  segment_heading_ = tool_.heading;
}
}  // namespace tolvik::ops::assembly::adaptive::loop
