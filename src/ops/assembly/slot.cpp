#include "ops/assembly/slot.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/algo/offset.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/motion_common.hpp"
#include "ops/assembly/short_moves.hpp"

namespace tolvik::ops::assembly::slot {

namespace {

// The carrier held within the tool-centre region of the face.
geo::Polyline within_reach(const part::part::FaceState& face, const geo::Polyline& carrier, double r) {
  const auto& region = face.stock_region;
  if (carrier.size() < 2 || region.boundary.size() < 3 || !(r > 0.0)) return carrier;
  return motion::held_within(geo::algo::offset::compute_inset_region(region.boundary, region.islands, r).first,
                             carrier);
}

// The stock top, where an entry into uncut stock starts to go down, and the
// steepest pass of that entry, degrees.
constexpr double kStockTop = 0.0;
constexpr double kMaxRampAngleDeg = 45.0;
// The default least stretch of carrier a ramp runs along, in tool radii: on
// less the passes would be a plunge written as a crowd of moves on one spot.
constexpr double kLeastRampRadii = 0.25;
// The stretch a slot too short for the least ramp still ramps along, in tool
// radii: on less the passes would all but stand on one spot.
constexpr double kLeastShortRampRadii = 0.05;
// The pitch the default steepest pass is worked out from, mm per turn.
constexpr double kDefaultPitch = 1.0;
// How far into stock the start disk may reach and still count as standing in
// cleared ground, mm.
constexpr double kStartGraze = 0.05;
// Two points of a path this close side by side stand on one spot, mm.
constexpr double kSameSpot = 1e-9;

}  // namespace

double default_min_ramp_length(double tool_radius) { return kLeastRampRadii * tool_radius; }

double default_ramp_angle_deg(double tool_radius) {
  const double circle = 2.0 * std::numbers::pi * default_min_ramp_length(tool_radius);
  if (!(circle > 0.0)) return kMaxRampAngleDeg;
  return std::min(kMaxRampAngleDeg, std::atan(kDefaultPitch / circle) * 180.0 / std::numbers::pi);
}

Poses generate_slot(part::part::FaceState& face, Tracelet& tracelet, const SlotSpec& spec, const State* state,
                    const std::vector<geo::Point3>* entry, bool merge) {
  TOLVIK_PROF("tolvik::ops::assembly::slot::generate_slot");
  const geo::Polyline& c = spec.carrier;
  const double z = spec.target_z;
  if (c.size() < 2) {
    // Nothing at all is written, not even the state.
    const ToolPose p = c.empty() ? ToolPose{} : ToolPose{{c[0].x, c[0].y, z}, 0.0};
    return {p, p};
  }
  std::vector<geo::Point3> points;
  points.reserve(2 * c.size() + (entry ? entry->size() : 0));
  if (entry) points.insert(points.end(), entry->begin(), entry->end());
  for (const geo::Point& p : c)
    if (!(entry && points.size() == entry->size() && p.x == points.back().x && p.y == points.back().y))
      points.push_back({p.x, p.y, z});
  for (std::size_t i = c.size(); i-- > 0;) points.push_back({c[i].x, c[i].y, z});
  if (merge) {
    points = merge_short_moves(points);
    // Merging a ramp's turn at the tip of a short stretch leaves a move
    // straight down where it came back: the higher end of it is left out.
    std::vector<geo::Point3> kept;
    kept.reserve(points.size());
    for (const geo::Point3& p : points) {
      const geo::Point3& q = kept.empty() ? p : kept.back();
      if (kept.size() >= 2 && std::fabs(p.x - q.x) < kSameSpot && std::fabs(p.y - q.y) < kSameSpot && p.z < q.z)
        kept.pop_back();
      kept.push_back(p);
    }
    points = std::move(kept);
  }
  // The slot ends where it began at depth: back over the carrier's start.
  const Poses poses{ToolPose{points.front(), motion::start_heading(points)}, ToolPose{{c[0].x, c[0].y, z}, 0.0}};
  motion::write_and_record(face, tracelet, points, state, motion::swept_at_depth(points, z, spec.tool_radius));
  return poses;
}

AssembleResult SlotAssembler::assemble(AssembleCtx& ctx) const {
  return motion::run_assemble(ctx, name(), [&](auto& face, auto& tracelet, const State* state) {
    SlotSpec prefixed = spec_;
    prefixed.carrier =
        within_reach(face, motion::plunge_prefixed(face, spec_.carrier, spec_.tool_radius), spec_.tool_radius);
    const geo::Polyline& c = prefixed.carrier;
    const double r = spec_.tool_radius;
    // A start with no cleared ground under the disk is entered by a ramp
    // along the slot, not by going straight down into the stock.
    if (c.size() >= 2 && spec_.target_z < kStockTop && !(face.cleared.signed_distance(c.front()) <= -(r - kStartGraze))) {
      const double angle = std::isnan(spec_.ramp_angle_deg) ? default_ramp_angle_deg(r) : spec_.ramp_angle_deg;
      const double least = std::isnan(spec_.min_ramp_length) ? default_min_ramp_length(r) : spec_.min_ramp_length;
      std::vector<geo::Point3> ramp = motion::ramp_in_along(c, kStockTop, spec_.target_z, angle, least);
      // A carrier shorter than that still ramps along what it has rather than going straight down.
      if (ramp.empty())
        ramp = motion::ramp_in_along(c, kStockTop, spec_.target_z, angle, kLeastShortRampRadii * r);
      if (!ramp.empty()) {
        return generate_slot(face, tracelet, prefixed, state, &ramp, true);
      }
    }
    return generate_slot(face, tracelet, prefixed, state, nullptr, true);
  });
}

}  // namespace tolvik::ops::assembly::slot
