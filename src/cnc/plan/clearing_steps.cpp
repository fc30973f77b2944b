#include "cnc/plan/clearing_steps.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/algo/clipping.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/adaptive_clearing.hpp"
#include "ops/assembly/helix.hpp"
#include "ops/assembly/profile/options.hpp"
#include "ops/assembly/slot.hpp"
#include "ops/assembly/toroid.hpp"
#include "ops/feature/ramp.hpp"
#include "ops/feature/region_geometry.hpp"
#include "ops/feature/slot_path.hpp"

namespace tolvik::cnc::plan {

namespace {

namespace assembly = ops::assembly;
namespace feature = ops::feature;
namespace polygon = geo::shape::polygon;
using feature::narrow::NarrowClass;
using feature::narrow::NarrowRegion;

// The clearing's own settings, the same for every region.
constexpr std::size_t kClearingBatch = 20;
constexpr double kClearingTolerance = 0.01;

// The finishing walk's settings: it leaves the walls' margin to the clearing
// and slows down where it meets more stock than a walk should.
constexpr double kFinishingTolerance = 0.05;
constexpr std::size_t kFinishingBatch = 20;
constexpr double kFinishingEngagementArea = 1.0;
constexpr double kFinishingEngagementAngle = 30.0;
constexpr double kFinishingFeedReduction = 0.5;

// The strip slot: the directions tried for its chord, and how far its ends
// are kept off the tool-centre area's edge, mm.
constexpr std::size_t kStripDirections = 32;
constexpr double kStripEndInset = 0.01;
// The chord's search reaches this far beyond the area's diagonal, mm.
constexpr double kStripReachMargin = 1.0;
// A chord passes through the entry point when going by it is no longer than this, mm.
constexpr double kOnChord = 1e-9;

// The passage loops: the room they keep from the passage's sides and walls
// beyond the tool, mm; their smallest step-over, mm; loops swinging a radius
// rho step over 2 rho sin 15 degrees; their angular step, radians.
constexpr double kSideClearance = 0.2;
constexpr double kLoopWallGap = 0.02;
constexpr double kMinToroidStepOver = 0.05;
constexpr double kSin15 = 0.25881904510252074;
constexpr double kToroidAngularStep = 0.1;
// A carrier shorter than this has no direction to shorten along.
constexpr double kMinCarrierLength = 1e-12;

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

PlanStep slot_step(geo::Polyline carrier, const ClearingWorkplanOptions& o, const std::string& face_id) {
  assembly::slot::SlotSpec s;
  s.carrier = std::move(carrier);
  s.tool_radius = o.tool_radius;
  s.target_z = o.target_z;
  return {face_id, std::nullopt, std::make_shared<assembly::slot::SlotAssembler>(std::move(s))};
}

}  // namespace

std::shared_ptr<const assembly::Assembler> adaptive_step_spec(const ClearingWorkplanOptions& o,
                                                              std::optional<Point> start) {
  assembly::adaptive::AdaptiveClearingSpec s;
  s.tool_radius = o.tool_radius;
  s.step_over = o.step_over;
  s.step_length = o.step_length;
  s.target_z = o.target_z;
  s.safe_z = o.safe_z;
  s.max_deflection_deg = o.max_deflection_deg;
  s.wall_margin = o.wall_margin;
  s.area_tolerance = o.area_tolerance;
  s.ccw = true;
  if (start) s.start_pos = Point3{start->x, start->y, o.target_z};
  s.expansion_batch_size = kClearingBatch;
  s.tolerance = kClearingTolerance;
  return std::make_shared<assembly::adaptive::AdaptiveClearingAssembler>(std::move(s));
}

std::shared_ptr<const assembly::Assembler> finishing_step_spec(const ClearingWorkplanOptions& o) {
  assembly::profile::ProfileSpec s;
  s.kind = assembly::profile::ProfileKind::Inner;
  s.tool_radius = o.tool_radius;
  s.step_over = o.step_over;
  s.step_length = o.step_length;
  s.target_z = o.target_z;
  s.safe_z = o.safe_z;
  s.stock_to_leave = o.stock_to_leave;
  s.wall_margin = 0.0;
  s.cut_direction = assembly::profile::CutDirection::CounterClockwise;
  s.tolerance = kFinishingTolerance;
  s.expansion_batch_size = kFinishingBatch;
  s.engagement_area_threshold = kFinishingEngagementArea;
  s.engagement_angle_threshold = kFinishingEngagementAngle;
  s.feed_reduction_factor = kFinishingFeedReduction;
  return std::make_shared<assembly::profile::ProfileAssembler>(std::move(s));
}

// The clearing's steps deflect by at most max_deflection, so it turns on a
// radius of step_length / max_deflection, and where it cannot loop out of the
// entry's disk every straight step into the stock is a full slot, beyond the
// stepper's limits. The slot opens the strip first. It starts and ends at the
// entry point, where the helix went down.
std::optional<PlanStep> strip_slot(const Polygons& centre, const std::vector<PlanStep>& entry,
                                   const ClearingWorkplanOptions& o, const std::string& face_id) {
  const assembly::helix::HelixAssembler* helix = nullptr;
  for (const PlanStep& s : entry)
    if (const auto* h = dynamic_cast<const assembly::helix::HelixAssembler*>(s.spec.get())) helix = h;
  if (!helix) return std::nullopt;
  const double turn = o.step_length / (o.max_deflection_deg * std::numbers::pi / 180.0);
  if (!(turn > 0.0) || !std::isfinite(turn)) return std::nullopt;
  const Point e = helix->spec().center;
  const double room = -polygon::get_signed_boundary_distance(centre, e.x, e.y);
  if (!(room > 0.0) || room >= turn) return std::nullopt;
  const geo::Rect b = polygon::get_polygon_group_bounds(centre);
  const double reach = std::hypot(b.x_max - b.x_min, b.y_max - b.y_min) + kStripReachMargin;
  std::optional<std::pair<Point, Point>> best;
  double best_len = 0.0;
  for (std::size_t k = 0; k < kStripDirections; ++k) {
    const double a = std::numbers::pi * static_cast<double>(k) / static_cast<double>(kStripDirections);
    const Point d{std::cos(a) * reach, std::sin(a) * reach};
    for (const auto& [p, q] : geo::algo::clip_line_segment_with_polygons_2d(e - d, e + d, centre)) {
      const double len = dist(p, q);
      if (len <= best_len || std::fabs(dist(p, e) + dist(e, q) - len) > kOnChord) continue;
      best_len = len;
      best = std::pair{p, q};
    }
  }
  if (!best || best_len < o.step_length + 2.0 * kStripEndInset) return std::nullopt;
  const auto pulled = [&](Point p) {
    const double m = dist(p, e);
    return m > kStripEndInset ? p + (e - p) * (kStripEndInset / m) : e;
  };
  return slot_step({e, pulled(best->first), pulled(best->second)}, o, face_id);
}

std::optional<std::pair<Point, Point>> passage_step(std::vector<PlanStep>& steps, const NarrowRegion& narrow,
                                                    const Polygons& islands, std::optional<Point> entry,
                                                    const ClearingWorkplanOptions& o, const std::string& face_id) {
  TOLVIK_PROF("tolvik::cnc::plan::clearing::passage_step");
  const double tool_radius = o.tool_radius;
  if (narrow.narrow_class == NarrowClass::Unreachable) return std::nullopt;
  if (narrow.narrow_class == NarrowClass::Slot) {
    auto path = feature::slot_path::find_slot_path(narrow.polygon, narrow.entry_edge_indices,
                                                   polygon::get_polygon_centroid(narrow.polygon), tool_radius);
    if (!path || path->empty()) return std::nullopt;
    const std::pair<Point, Point> ends{path->front(), path->back()};
    steps.push_back(slot_step(std::move(*path), o, face_id));
    return ends;
  }
  const auto carrier =
      feature::ramp::find_ramp_carrier(narrow.polygon, islands, tool_radius, feature::region::kPassageRampAngle);
  if (!carrier) return std::nullopt;
  Point p0 = carrier->first, p1 = carrier->second;
  const double dx = p1.x - p0.x, dy = p1.y - p0.y;
  const double m = std::hypot(dx, dy);
  const std::optional<double> w = feature::region::passage_min_width(narrow.polygon, p0, p1);
  const double room = std::max(0.0, (w ? 0.5 * *w : 0.0) - tool_radius - kSideClearance);
  const Point mid{0.5 * (p0.x + p1.x), 0.5 * (p0.y + p1.y)};
  if (entry && m >= kMinCarrierLength && room > 0.0) {
    const Point step{dx / m * room, dy / m * room};
    if (dist(p0, *entry) < dist(p1, *entry)) p1 = {p1.x - step.x, p1.y - step.y};
    else p0 = {p0.x + step.x, p0.y + step.y};
  }
  // The loops swing their radius about the carrier and past its ends, and a
  // passage that narrows or bends toward a wall leaves less room there than
  // its width says: they keep a tool radius from its walls (the edges that do
  // not open onto the pocket) and the islands. Where not even the smallest
  // loops fit, the passage is slotted from its end nearer the entry.
  const double side = feature::region::passage_wall_distance(narrow, islands, p0, p1) - tool_radius - kLoopWallGap;
  double step_over = std::max(2.0 * room * kSin15, kMinToroidStepOver);
  if (step_over / (2.0 * kSin15) > side) {
    if (!(2.0 * side * kSin15 >= kMinToroidStepOver)) {
      const bool reversed = entry && dist(p1, *entry) < dist(p0, *entry);
      steps.push_back(slot_step(reversed ? geo::Polyline{p1, p0} : geo::Polyline{p0, p1}, o, face_id));
      return *carrier;
    }
    step_over = 2.0 * side * kSin15;
  }
  assembly::toroid::ToroidalClearSpec t;
  t.carrier = {p0, p1};
  t.start = {mid.x, mid.y, o.safe_z};
  t.target_z = o.target_z;
  t.tool_radius = tool_radius;
  t.step_over = step_over;
  t.max_ramp_angle_deg = feature::region::kPassageRampAngle;
  t.angular_step = kToroidAngularStep;
  t.ccw = false;
  steps.push_back({face_id, std::nullopt, std::make_shared<assembly::toroid::ToroidalClearAssembler>(std::move(t))});
  return *carrier;
}

}  // namespace tolvik::cnc::plan
