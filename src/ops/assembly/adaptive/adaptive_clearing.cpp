#include "ops/assembly/adaptive/adaptive_clearing.hpp"

#include <algorithm>
#include <array>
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
#include "ops/cut/interp.hpp"
#include "ops/cut/stepper.hpp"
#include "trace/records.hpp"

namespace tolvik::ops::assembly::adaptive {

namespace polygon = geo::shape::polygon;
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

// The centroid of the fragment of least absolute area (the last among equals)
// among those whose centroid lies in cleared area where the tool centre may
// stand: the seed the entry cut. A face cut before holds fragments elsewhere
// too (outside this step's region, slivers of area 0 a merge left), and a seed
// centre on one of them would start the run on stock away from its seed. All
// fragments count when none qualifies.
Point seed_centre(const Polygons& fragments, const Polygons& valid) {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_area");
  const auto pick = [&](bool anywhere) -> std::optional<Point> {
    std::optional<Point> centre;
    double best = std::numeric_limits<double>::infinity();
    for (const Polygon& f : fragments) {
      const double a = std::fabs(polygon::get_polygon_signed_area(f));
      if (!(a <= best)) continue;
      const Point c = polygon::get_polygon_centroid(f);
      if (!anywhere && !(cut::interp::point_in_valid_area(c, valid) &&
                         polygon::get_signed_boundary_distance(fragments, c.x, c.y) < 0.0))
        continue;
      best = a;
      centre = c;
    }
    return centre;
  };
  if (const auto c = pick(false)) return *c;
  return pick(true).value_or(polygon::get_polygon_centroid(fragments.front()));
}

// The region grown by delta (shrunk when negative): shells (positive area)
// offset outward, holes inward, with round joins.
Polygons grow_region(const Polygons& rings, double delta) {
  Polygons shells, holes;
  for (const Polygon& ring : rings) {
    if (ring.size() < 3) continue;
    const bool shell = polygon::get_polygon_signed_area(ring) > 0.0;
    for (Polygon& g : polygon::offset_polygon(ring, polygon::JoinStyle::Round, shell ? delta : -delta))
      (shell ? shells : holes).push_back(std::move(g));
  }
  if (shells.empty()) return {};
  return polygon::get_polygons_group_difference(shells, holes);
}

// What is left to cut: the uncleared part of the pocket's actionable zone
// (its inset by `inset`) that the tool disk reaches from the tool-centre
// region. The zone alone counts the corners and necks that no tool centre
// reaches, and a large tool would never finish.
//
// `thick` asks what a further run could still cut: what the disk reaches
// from a tool centre at least `step` inside its region (the stepper lands a
// step's length short of a corner of the region, so the fillet it leaves
// there is no cutting work), without the slivers thinner than `sliver`.
class ReachableRemaining {
 public:
  // The zones are built on first use: a run that finishes at once needs only
  // the thin one, and the offsets of a long valid area are costly.
  ReachableRemaining(const Polygon& boundary, const Polygons& islands, const Polygons& valid, double r,
                     double inset, double step, double sliver)
      : boundary_(boundary), islands_(islands), valid_(valid), r_(r), inset_(inset), step_(step),
        half_sliver_(0.5 * sliver) {}
  double operator()(const part::cleared_area::ClearedArea& cleared, bool thick = false) {
    Zone& z = zone(thick);
    const std::uint64_t g = cleared.generation_value();
    if (z.cached && z.generation == g) return z.value;
    TOLVIK_PROF("tolvik::ops::assembly::adaptive::reachable_remaining");
    double v = z.area;
    if (!cleared.fragments.empty()) {
      Polygons left = polygon::get_polygons_group_difference(z.rings, cleared.fragments);
      if (thick && half_sliver_ > 0.0) left = grow_region(grow_region(left, -half_sliver_), half_sliver_);
      v = 0.0;
      for (const Polygon& ring : left) {
        if (ring.size() < 3) continue;
        const double a = polygon::get_polygon_signed_area(ring);
        if (std::fabs(a) >= 0.01) v += a;
      }
    }
    z.value = std::max(v, 0.0);
    z.generation = g;
    z.cached = true;
    return z.value;
  }

 private:
  struct Zone {
    Polygons rings;
    double area = 0.0;
    double value = 0.0;
    std::uint64_t generation = 0;
    bool cached = false;
    bool built = false;
  };
  Zone& zone(bool thick) {
    Zone& z = zones_[thick ? 1 : 0];
    if (z.built) return z;
    if (!inset_zone_) inset_zone_ = geo::algo::offset::compute_inset_region(boundary_, islands_, inset_).first;
    z.rings = polygon::get_polygons_group_intersection(
        thick ? grow_region(grow_region(valid_, -step_), r_) : grow_region(valid_, r_), *inset_zone_);
    for (const Polygon& ring : z.rings) z.area += polygon::get_polygon_signed_area(ring);
    z.built = true;
    return z;
  }
  const Polygon& boundary_;
  const Polygons& islands_;
  const Polygons& valid_;
  double r_ = 0.0, inset_ = 0.0, step_ = 0.0;
  std::optional<Polygons> inset_zone_;
  std::array<Zone, 2> zones_{};
  double half_sliver_ = 0.0;
};

// The heading along `ring` at the edge nearest to p, in the direction that
// keeps the ring's inside on the left (counter-clockwise cut) or on the right
// (clockwise cut), and the nearest point on that edge.
std::pair<Point, double> along_ring(const Polygon& ring, Point p, bool ccw) {
  const std::size_t n = ring.size();
  std::size_t edge = 0;
  Point nearest = ring.front();
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = ring[i], d = ring[(i + 1) % n] - a;
    const double l2 = geo::dot(d, d);
    if (l2 < 1e-18) continue;
    const Point q = a + std::clamp(geo::dot(p - a, d) / l2, 0.0, 1.0) * d;
    const double d2 = geo::dot(q - p, q - p);
    if (d2 < best) {
      best = d2;
      edge = i;
      nearest = q;
    }
  }
  const Point d = ring[(edge + 1) % n] - ring[edge];
  const bool forward = (polygon::get_polygon_signed_area(ring) > 0.0) == ccw;
  return {nearest, forward ? std::atan2(d.y, d.x) : std::atan2(-d.y, -d.x)};
}

// Where the run starts: next to the first point p of the largest frontier
// ring, but with the whole tool disk inside the cleared area (the tool gets to
// depth there by a travel, and uncut stock under the disk would be a plunge
// into material), heading along the cleared edge with the stock on the
// cutting side, so the first steps bite into the stock under the stepper's
// engagement control. The cleared area shrunk by the tool radius holds the
// centres of such disks; a slack of half a percent of the radius admits a
// seed polygon inscribed in the tool's own circle.
//
// A seed too small to hold the disk (the plunge disk itself) cannot be left
// within the engagement limits in any direction: the run then starts at the
// seed centre, where the tool went down, and slots straight out to p
// (`lead_out`), a feed move at full-slot engagement, instead of arriving at p
// with half the disk in stock.
struct StartPose {
  ToolPose pose;
  std::optional<Point> lead_out;
};

// Points spread along a ring, beginning at the one nearest to p.
std::vector<Point> spread_along(const Polygon& ring, Point p, std::size_t count) {
  const double perimeter = polygon::get_polygon_perimeter(ring);
  const std::size_t n = ring.size();
  std::vector<double> at(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) at[i + 1] = at[i] + geo::distance(ring[i], ring[(i + 1) % n]);
  const auto point_at = [&](double t) {
    t = std::fmod(t, perimeter);
    const std::size_t i = std::min<std::size_t>(
        static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), t) - at.begin()) - 1, n - 1);
    const double len = at[i + 1] - at[i];
    const double f = len > 0.0 ? (t - at[i]) / len : 0.0;
    return ring[i] + f * (ring[(i + 1) % n] - ring[i]);
  };
  // The arc length of the point nearest to p.
  double start = 0.0, best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = ring[i], d = ring[(i + 1) % n] - a;
    const double l2 = geo::dot(d, d);
    const double f = l2 > 1e-18 ? std::clamp(geo::dot(p - a, d) / l2, 0.0, 1.0) : 0.0;
    const Point q = a + f * d;
    const double d2 = geo::dot(q - p, q - p);
    if (d2 < best) {
      best = d2;
      start = at[i] + f * std::sqrt(l2);
    }
  }
  std::vector<Point> out;
  if (!(perimeter > 0.0)) return out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k)
    out.push_back(point_at(start + perimeter * static_cast<double>(k) / static_cast<double>(count)));
  return out;
}

// The slot start, and the starts inside the seed, the one nearest to the
// frontier's first point first. That point may lie where the cleared area
// meets a wall, with little or no stock to bite from there, so the starts go
// round each ring of disk centres.
std::pair<StartPose, std::vector<ToolPose>> initial_pose(const Polygons& frontier, const Polygons& fragments,
                                                         const Polygons& valid, Point centre, double r, double z,
                                                         bool ccw) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::initial_pose");
  constexpr std::size_t kStartsPerRing = 32;
  const Polygon* chosen = nullptr;
  double best = 0.0;
  for (const Polygon& ring : frontier) {
    if (ring.size() < 3) continue;
    const double a = std::fabs(polygon::get_polygon_signed_area(ring));
    if (a > best) {
      best = a;
      chosen = &ring;
    }
  }
  if (!chosen) return {{{{centre.x, centre.y, z}, 0.0}, std::nullopt}, {}};
  // The slot runs out to a frontier point the tool centre may stand on.
  Point p = chosen->front();
  if (!cut::interp::point_in_valid_area(p, valid))
    for (const Point& v : *chosen)
      if (cut::interp::point_in_valid_area(v, valid)) {
        p = v;
        break;
      }
  // A frontier that lies wholly within the tool radius of the walls: the start
  // is the nearest point the tool centre may stand on, never the wall itself.
  if (!cut::interp::point_in_valid_area(p, valid)) {
    std::optional<polygon::ClosestPoint> near;
    for (const Polygon& ring : valid)
      if (const auto c = polygon::get_polygon_closest_point(ring, p.x, p.y))
        if (!near || c->distance_squared < near->distance_squared) near = c;
    if (near) {
      const Point q = near->point, d = q - p;
      const double len = std::sqrt(geo::dot(d, d));
      p = len > 0.0 ? q + (1e-3 * r / len) * d : q;
    }
  }
  const Polygons inner = grow_region(polygon::get_polygons_union(fragments), -(r - 0.005 * r));
  std::vector<std::pair<double, const Polygon*>> rings;
  for (const Polygon& candidate : inner) {
    if (candidate.size() < 3 || polygon::get_polygon_signed_area(candidate) <= 0.0) continue;
    if (const auto c = polygon::get_polygon_closest_point(candidate, p.x, p.y))
      rings.push_back({c->distance_squared, &candidate});
  }
  std::stable_sort(rings.begin(), rings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const double h = along_ring(*chosen, p, ccw).second;
  StartPose slot{{{p.x, p.y, z}, h}, std::nullopt};
  if (polygon::get_signed_boundary_distance(fragments, centre.x, centre.y) < 0.0) slot = {{{centre.x, centre.y, z}, h}, p};
  std::vector<ToolPose> inside;
  for (const auto& [d, ring] : rings)
    for (const Point& q : spread_along(*ring, p, kStartsPerRing))
      inside.push_back(ToolPose{{q.x, q.y, z}, along_ring(*ring, q, ccw).second});
  return {slot, inside};
}

}  // namespace

ClearingLimits clearing_limits(const part::stock_region::StockRegion& region, const AdaptiveClearingSpec& spec) {
  double area = std::fabs(polygon::get_polygon_signed_area(region.boundary));
  double walls = polygon::get_polygon_perimeter(region.boundary);
  for (const Polygon& island : region.islands) {
    area -= std::fabs(polygon::get_polygon_signed_area(island));
    walls += polygon::get_polygon_perimeter(island);
  }
  area = std::max(area, 0.0);
  const double r = spec.tool_radius, s = spec.step_length;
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

ClearingRun adaptive_clearing(FaceState& face, Tracelet& tracelet, const AdaptiveClearingSpec& spec,
                              const State& state) {
  cut::stepper::check_step_length(spec.step_length);
  return adaptive_clearing(face, tracelet, spec, state, clearing_limits(face.stock_region, spec));
}

ClearingRun adaptive_clearing(FaceState& face, Tracelet& tracelet, const AdaptiveClearingSpec& spec,
                              const State& state, const ClearingLimits& limits) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::adaptive_clearing");
  cut::stepper::check_step_length(spec.step_length);
  auto& cleared = face.cleared;
  const double r = spec.tool_radius, s = spec.step_length, z = spec.target_z;

  // ---- setup ----
  Polygon boundary = face.stock_region.boundary;
  if (polygon::get_polygon_signed_area(boundary) < 0.0) std::reverse(boundary.begin(), boundary.end());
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
  const double low_limit = 0.3 * s * target;
  const double half_r2 = r * r * 0.5;
  // A sliver thinner than the stepper's low limit over a step's length cannot
  // give a step within the limits, whichever way the tool runs along it.
  ReachableRemaining remaining(boundary, islands, opts.valid_area, r, finish_inset, s, 0.3 * target);

  const Point centre = seed_centre(cleared.fragments, opts.valid_area);
  const Polygons frontier = cleared.frontier(face.stock_region, 0.5);
  auto [slot, starts] = initial_pose(frontier, cleared.fragments, opts.valid_area, centre, r, z, spec.ccw);
  // A start inside the seed only where its first step can be taken: a seed
  // barely larger than the disk holds it but leaves no room to turn out.
  std::optional<ToolPose> inside;
  for (const ToolPose& candidate : starts)
    if (cut::stepper::step(cleared, candidate.pos.xy(), candidate.heading, 0.0, opts).status ==
        cut::stepper::StepStatus::Ok) {
      inside = candidate;
      break;
    }
  // The slot only within the tool-centre region.
  if (slot.lead_out && !(cut::interp::point_in_valid_area(slot.pose.pos.xy(), opts.valid_area) &&
                         cut::interp::point_in_valid_area(*slot.lead_out, opts.valid_area)))
    slot = {{{slot.lead_out->x, slot.lead_out->y, z}, slot.pose.heading}, std::nullopt};
  auto [pose, lead_out] = inside ? StartPose{*inside, std::nullopt} : slot;
  double start_z = z;
  if (spec.start_pos) {
    lead_out.reset();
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
  if (lead_out) {
    cleared.expand_step(tool.pos.xy(), *lead_out, r);
    tool.pos = {lead_out->x, lead_out->y, z};
    tracelet.ops.line_to(tool.pos.x, tool.pos.y, z);
    tracelet.position = tool.pos;
    tracelet.maybe_flush();
  }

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
      const double rem = remaining(cleared, true);
      if (rem >= spec.area_tolerance) {
        out.cap_warning = cap_text(cause, limits, rem);
        // The exit event carries the same text as the caller's warning.
        tracelet.events.back().meta->insert_or_assign("warning", trace::MetaValue{out.cap_warning});
      }
    }
    out.end = ToolPose{tool.pos, tool.heading};
    return out;
  };
  // The feed from an approach point to the resume pose: a cut, recorded as one.
  auto feed_in = [&](Point from, const ToolPose& to) {
    const Point at = to.pos.xy();
    const double cut_area = cleared.cut_area_split(from, at, r).first;
    tracelet.ops.line_to(at.x, at.y, z);
    tracelet.position = {at.x, at.y, z};
    tracelet.maybe_flush();
    cleared.expand({from, at}, r);
    TraceEventData ev;
    ev.kind = trace::KIND_MOVE;
    ev.move_kind = 0;  // cut
    ev.tool = trace::ToolSnapshot{at.x, at.y, z, to.heading, from.x, from.y, z};
    ev.progress = trace::ProgressSnapshot{tracelet.step, static_cast<std::uint32_t>(tracelet.ops.size()), 0};
    Tool at_pose = tool;
    at_pose.pos = {at.x, at.y, z};
    at_pose.heading = to.heading;
    ev.meta = trace_helpers::cut_meta(at_pose, cleared, face, 0, 0.0, 0.0, 0.0, cut_area, 0.0);
    tracelet.events.push_back(std::move(ev));
    ++tracelet.step;
  };
  auto settle_batch = [&] {
    commit();
    T = cleared.total_area();
    // Only a step's worth of new cutting lets earlier candidates back in: a
    // resume whose run cuts a crumb and fails would otherwise be chosen again
    // and again without end.
    if (T - last_resume_area >= low_limit) tried.clear();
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
      if (T >= full_threshold && spec.area_tolerance > remaining(cleared))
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
        if (stalled) {
          tool.pos = prev;  // the stalled step is neither written nor swept
          break;
        }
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
        const double d = polygon::get_signed_boundary_distance(cleared.fragments, res.next.x, res.next.y);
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
      // At least a step's worth (see settle_batch): eng_area is 0 wherever the
      // disk stands in cleared area.
      if (T - last_resume_area >= std::max(eng_area, low_limit)) tried.clear();
      if (c + 1 >= limits.stepper_calls) return end(EndCause::CallCap);
      ++c;
    }

    // ---- end of a run ----
    if (stalled) settle_batch();
    if (cancellable && spec.cancel_check()) throw lib::TolvikError(lib::ErrorKind::Cancelled);
    if (!stalled) settle_batch();
    // The batch just committed may finish the pocket; a resume travel first
    // would be wasted.
    if (T >= full_threshold && spec.area_tolerance > remaining(cleared)) return end(EndCause::Finished);

    // ---- resume phase ----
    if (resume_count >= limits.resumes) return end(EndCause::ResumeCap);
    ++resume_count;
    reasons.fill(0);
    std::uint8_t source = resume::kNoResume, route_source = 0;
    ToolPose found;
    std::optional<Point> approach;
    for (;;) {
      const std::vector<ToolPose> hug = tracker.segments.ordered_points();
      const resume::ResumeContext ctx{spec,       opts,           face,          hug,
                                      tried,      spec.step_over, s,             axis,
                                      segment_start, segment_heading, last_resume_area, last_resume_pos,
                                      false};
      std::tie(source, found) = resume::try_resume(ctx, tool, reasons, details, candidates);
      if (source == resume::kNoResume) break;
      resume_point = found.pos;
      tried.push_back(found.pos);
      // A pose whose disk meets stock is reached by a feed from a point over
      // cleared area; none such counts as a candidate that cannot be routed.
      approach = resume::approach_point(cleared, opts.valid_area, found.pos.xy(), found.heading, r, s);
      if (!approach) continue;
      std::uint32_t packed = 0;
      try {
        route_source = resume::emit_resume_travel(tracelet, cleared, axis, tool.pos,
                                                  {approach->x, approach->y, found.pos.z}, face, spec, &packed);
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
      const double rem = remaining(cleared, true);
      if (rem < spec.area_tolerance) return end(EndCause::Finished);
      exit_event();
      const bool routing = std::any_of(reasons.begin(), reasons.end(), [](std::uint8_t b) { return b == 2; });
      if (routing) throw lib::TolvikError(lib::ErrorKind::RoutingError, "all resume candidates failed routing");
      throw lib::TolvikError(lib::ErrorKind::ResumePointNotFound, "all resume strategies failed");
    }

    resume::descend_to_depth(tracelet, z);
    if (approach->x != found.pos.x || approach->y != found.pos.y) feed_in(*approach, found);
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
