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
#include "ops/assembly/defaults.hpp"
#include "ops/assembly/helix.hpp"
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

std::optional<ClearingLoop::Bore> ClearingLoop::bore_for(const StartPose& start) const {
  const Point at = start.pose.pos.xy();
  if (start.lead_out || disk_in_cleared(at)) return std::nullopt;
  // As the union reads the record, whichever way its rings run (a seed handed in clockwise).
  const Polygons cleared = polygon::get_polygons_union(cleared_.fragments);
  if (polygon::get_signed_boundary_distance(cleared, at.x, at.y) <= -(r_ - resume::kStockGraze)) return std::nullopt;
  // A sliver along the disk's edge (where the record's polygons round a large
  // tool's sweeps) is not stock the tool would bore into.
  const Polygon disk = polygon::get_circle_polygon(at, r_ - resume::kStockGraze, kBoreDiskSides);
  double stock = 0.0;
  for (const Polygon& ring : polygon::get_polygons_group_difference({disk}, cleared))
    stock += polygon::get_polygon_signed_area(ring);
  if (!(stock > kBoreStockShare * polygon::get_polygon_area(disk))) return std::nullopt;
  // The start lies on the edge of the tool-centre region as often as not
  // (the nearest point the tool centre may stand on): the bore moves off the
  // walls until the helix has its room.
  const auto room_at = [&](Point p) -> std::optional<std::pair<double, Point>> {
    const auto wall = polygon::get_polygons_closest_point(opts_.valid_area, p.x, p.y);
    if (!wall || !cut::interp::point_in_valid_area(p, opts_.valid_area)) return std::nullopt;
    return std::pair{std::sqrt(wall->second.distance_squared), wall->second.point};
  };
  auto here = room_at(at);
  if (!here) return Bore{at, 0.0};
  const double want = kBoreHelixShare * r_ + kBoreSideClearance;
  Point centre = at;
  for (int it = 0; it < kBoreMoves && here->first < want; ++it) {
    const Point away = centre - here->second;
    const double gap = std::sqrt(geo::dot(away, away));
    if (!(gap > 0.0)) break;
    const Point next = centre + ((want - here->first) / gap) * away;
    const auto there = room_at(next);
    if (!there || !(there->first > here->first)) break;
    centre = next;
    here = there;
  }
  if (!(here->first > 0.0)) return Bore{centre, 0.0};
  return Bore{centre, helix::tight_helix_radius(here->first, kBoreHelixShare * r_)};
}

ClearingRun ClearingLoop::not_entered(Point at) {
  char buf[240];
  std::snprintf(buf, sizeof buf,
                "adaptive_clearing: the run's start at (%.2f, %.2f) lies over stock with no cleared ground beside it "
                "and no room for a helix: it was not entered, %.3f mm2 of actionable area left uncut",
                at.x, at.y, remaining(true));
  out_.cap_warning = buf;
  return out_;
}

void ClearingLoop::enter(const StartPose& start, const std::optional<Bore>& bore) {
  tool_ = Tool::make(start.pose.pos, start.pose.heading, r_);
  out_.start = ToolPose{tool_.pos, tool_.heading};
  tracelet_.attrs = trace_helpers::build_attrs(spec_, boundary_, islands_, cleared_.fragments, axis_);
  trace_.init(tool_);
  if (approach_ == Approach::FromAbove) trace_.over(tracelet_.position, tool_.pos.xy(), spec_.safe_z);
  if (bore) {
    // Down by a helix round the start inside the tool-centre region, as a
    // plan's entry goes down: straight down at feed the tool would bore its
    // whole disk into the stock there. Its disk is cleared ground from which
    // the first step bites.
    if (tracelet_.ops.size() > 0 && tracelet_.position.z < spec_.safe_z) {
      tracelet_.ops.move_to(tracelet_.position.x, tracelet_.position.y, spec_.safe_z);
      tracelet_.position.z = spec_.safe_z;
    }
    FaceState scratch;
    const helix::HelixSpec helix{bore->centre, bore->radius, spec_.safe_z, z_, defaults::kPlungePitch,
                                 defaults::kAngularStep, false};
    helix::generate_helix(scratch, tracelet_, helix, &state_);
    cleared_.cut({polygon::get_circle_polygon(bore->centre, bore->radius + r_, kBoreDiskSides)});
  }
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
