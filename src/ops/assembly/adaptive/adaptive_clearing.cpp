#include "ops/assembly/adaptive/adaptive_clearing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "geo/algo/medial_axis.hpp"
#include "geo/algo/offset.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/panic.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/remaining_tiles.hpp"
#include "ops/assembly/adaptive/resume.hpp"
#include "ops/assembly/adaptive/tool.hpp"
#include "ops/assembly/adaptive/trace_helpers.hpp"
#include "ops/assembly/adaptive/wallhug.hpp"
#include "ops/assembly/motion_common.hpp"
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
enum class EndCause { Finished, CallCap, ResumeCap, NoResume };

// The longest step, in tool radii. The engagement control holds at a step of
// a fifth of the radius (0.6 mm under a 6 mm tool); a longer one turns on a
// circle wide against the tool at the largest deflection and cannot follow the
// frontier where the engagement is close to a full slot: a 1 mm tool at 0.6 mm
// steps and 0.9 of its diameter ended nearly every run after a few steps at
// the walls and stopped at its resume cap with a slot half uncut.
constexpr double kLongestStepRadii = 0.2;

// The length of the run's steps: the spec's, no longer than kLongestStepRadii.
double run_step_length(const AdaptiveClearingSpec& spec) {
  return std::min(spec.step_length, kLongestStepRadii * spec.tool_radius);
}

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
// there is no cutting work) on a path that turns no tighter than `turn` (a
// step deflects by a bounded angle, so the centre rounds every convex corner
// of its region), without the slivers thinner than `sliver`.
class ReachableRemaining {
 public:
  // The zones are built on first use: a run that finishes at once needs only
  // the thin one, and the offsets of a long valid area are costly.
  ReachableRemaining(const Polygon& boundary, const Polygons& islands, const Polygons& valid, double r,
                     double inset, double step, double turn, double sliver)
      : boundary_(boundary), islands_(islands), valid_(valid), r_(r), inset_(inset), step_(step), turn_(turn),
        half_sliver_(0.5 * sliver) {}
  double operator()(const part::cleared_area::ClearedArea& cleared, bool thick = false) {
    Zone& z = zone(thick);
    const std::uint64_t g = cleared.generation_value();
    if (z.cached && z.generation == g) return z.value;
    TOLVIK_PROF("tolvik::ops::assembly::adaptive::reachable_remaining");
    double v = z.area;
    if (!cleared.fragments.empty()) {
      Polygons left = polygon::get_polygons_group_difference(z.rings, cleared.fragments);
      if (thick) left = without_slivers(std::move(left));
      v = ring_area(left);
    }
    z.value = v;
    z.generation = g;
    z.cached = true;
    return z.value;
  }
  // What is left of the thin zone, and of that what a step could cut: no
  // sliver thinner than `sliver` (no run of steps can cut one, whichever way
  // it runs along) and no piece smaller than the cut of `sliver` over a step
  // (the least cut of an accepted step). Holes in the pieces are not taken
  // off: that measure errs on the side of more work left.
  struct Left {
    double all = 0.0, cuttable = 0.0;
  };
  Left left_of_thin(const part::cleared_area::ClearedArea& cleared) {
    const std::uint64_t g = cleared.generation_value();
    if (thin_left_ && thin_left_->first == g) return thin_left_->second;
    TOLVIK_PROF("tolvik::ops::assembly::adaptive::reachable_remaining");
    const Zone& z = zone(false);
    Left v;
    if (cleared.fragments.empty()) {
      v = {z.area, z.area};
    } else {
      const Polygons left = polygon::get_polygons_group_difference(z.rings, cleared.fragments);
      v.all = ring_area(left);
      const double crumb = 2.0 * half_sliver_ * step_;
      for (const Polygon& ring : without_slivers(left))
        if (ring.size() >= 3) {
          const double a = polygon::get_polygon_signed_area(ring);
          if (a >= std::max(crumb, kMinRing)) v.cuttable += a;
        }
    }
    thin_left_.emplace(g, v);
    return v;
  }
  // What is left of the thin zone as its tiles sum it: within a few
  // hundredths of a mm2 of the boolean's answer.
  double thin_estimate(const part::cleared_area::ClearedArea& cleared) {
    if (cleared.fragments.empty()) return zone(false).area;
    if (!tiles_) tiles_.emplace(zone(false).rings, kMinRing);
    return tiles_->total(cleared);
  }
  // Whether what is left of the thin zone is below `limit`: the finish test
  // after every batch, from the tiles the batch changed.
  bool below(const part::cleared_area::ClearedArea& cleared, double limit) {
    Zone& z = zone(false);
    const std::uint64_t g = cleared.generation_value();
    if ((z.cached && z.generation == g) || cleared.fragments.empty()) return limit > (*this)(cleared);
    if (below_ && below_->generation == g && below_->limit == limit) return below_->answer;
    bool answer = false;
    std::optional<bool> b;
    {
      TOLVIK_PROF("tolvik::ops::assembly::adaptive::reachable_remaining");
      if (!tiles_) tiles_.emplace(z.rings, kMinRing);
      b = tiles_->below(cleared, limit);
    }
    answer = b ? *b : limit > (*this)(cleared);
    below_ = Below{g, limit, answer};
    return answer;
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
    z.rings = polygon::get_polygons_group_intersection(thick ? thick_reach() : grow_region(valid_, r_), *inset_zone_);
    for (const Polygon& ring : z.rings) z.area += polygon::get_polygon_signed_area(ring);
    z.built = true;
    return z;
  }
  // A region too narrow for the turn all over is still cut by straight runs:
  // there only the step short of its ends is left out.
  Polygons thick_reach() const {
    if (turn_ > 0.0) {
      Polygons core = grow_region(valid_, -(step_ + turn_));
      if (!core.empty()) return grow_region(core, turn_ + r_);
    }
    return grow_region(grow_region(valid_, -step_), r_);
  }
  // Rings of what is left smaller than this (mm2) do not count.
  static constexpr double kMinRing = 0.01;
  // The rings less what is thinner than the sliver width.
  Polygons without_slivers(Polygons rings) const {
    return half_sliver_ > 0.0 ? grow_region(grow_region(rings, -half_sliver_), half_sliver_) : rings;
  }
  static double ring_area(const Polygons& rings) {
    double v = 0.0;
    for (const Polygon& ring : rings) {
      if (ring.size() < 3) continue;
      const double a = polygon::get_polygon_signed_area(ring);
      if (std::fabs(a) >= kMinRing) v += a;
    }
    return std::max(v, 0.0);
  }
  const Polygon& boundary_;
  const Polygons& islands_;
  const Polygons& valid_;
  double r_ = 0.0, inset_ = 0.0, step_ = 0.0, turn_ = 0.0;
  std::optional<remaining_tiles::TiledRemaining> tiles_;
  struct Below {
    std::uint64_t generation = 0;
    double limit = 0.0;
    bool answer = false;
  };
  std::optional<Below> below_;
  std::optional<std::pair<std::uint64_t, Left>> thin_left_;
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
  // The lead-out is held within the tool-centre region; a start handed in
  // outside it leads out straight.
  bool held = true;
};

// The centres of the disks of radius `r` within the cleared area (its union
// shrunk by r). The offset of a long record is costly, and the runs of a plan
// that find a level already cleared start from the same record: a small memo
// keyed by the exact fragments and radius answers them.
Polygons disk_centres_within(const Polygons& fragments, double r) {
  struct Entry {
    Polygons fragments;
    double r = 0.0;
    Polygons result;
  };
  static std::mutex mutex;
  static std::array<std::optional<Entry>, 2> memo;
  static std::size_t next = 0;
  {
    std::lock_guard lock(mutex);
    for (const auto& e : memo)
      if (e && e->r == r && e->fragments == fragments) return e->result;
  }
  Polygons result = grow_region(polygon::get_polygons_union(fragments), -r);
  std::lock_guard lock(mutex);
  memo[next] = Entry{fragments, r, result};
  next = (next + 1) % memo.size();
  return result;
}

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

// The point itself when the tool centre may stand there, else the nearest
// point of the tool-centre region, moved off its edge by a thousandth of the
// radius: a disk centred outside the region is in the walls.
Point standing_point(Point p, const Polygons& valid, double r) {
  constexpr double kOffEdge = 1e-3;
  if (cut::interp::point_in_valid_area(p, valid)) return p;
  std::optional<polygon::ClosestPoint> near;
  for (const Polygon& ring : valid)
    if (const auto c = polygon::get_polygon_closest_point(ring, p.x, p.y))
      if (!near || c->distance_squared < near->distance_squared) near = c;
  if (!near) return p;
  const Point q = near->point, d = q - p;
  const double len = std::sqrt(geo::dot(d, d));
  return len > 0.0 ? q + (kOffEdge * r / len) * d : q;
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
  // Shares of the radius: the slack that admits a seed inscribed in the tool's
  // circle, and how far a start moves off the edge of the tool-centre region.
  constexpr double kSeedSlack = 0.005;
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
  p = standing_point(p, valid, r);
  const Polygons inner = disk_centres_within(fragments, r - kSeedSlack * r);
  std::vector<std::pair<double, const Polygon*>> rings;
  for (const Polygon& candidate : inner) {
    if (candidate.size() < 3 || polygon::get_polygon_signed_area(candidate) <= 0.0) continue;
    if (const auto c = polygon::get_polygon_closest_point(candidate, p.x, p.y))
      rings.push_back({c->distance_squared, &candidate});
  }
  std::stable_sort(rings.begin(), rings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const double h = along_ring(*chosen, p, ccw).second;
  StartPose slot{{{p.x, p.y, z}, h}, std::nullopt};
  // Inside the seed as its union reads it, whichever way its rings run: a
  // clockwise seed ring read as a hole started the run on the ring itself,
  // half the disk in stock, and its first move cut five full slots.
  if (polygon::get_signed_boundary_distance(polygon::get_polygons_union(fragments), centre.x, centre.y) < 0.0)
    slot = {{{centre.x, centre.y, z}, h}, p};
  std::vector<ToolPose> inside;
  for (const auto& [d, ring] : rings)
    for (const Point& q : spread_along(*ring, p, kStartsPerRing))
      inside.push_back(ToolPose{{q.x, q.y, z}, along_ring(*ring, q, ccw).second});
  return {slot, inside};
}

// Thresholds of the main loop. The cut-area ones are shares of a step's
// target cut, the target area per distance times the step length.
//
// A step that cuts more than this share on the wrong side of the tool (and
// more there than on the right side) is a fault of the stepper, not a cut.
constexpr double kWrongSideShare = 0.5;
// The least cut of a step that counts as progress; as a share of the target
// area per distance, the thinnest sliver a further run could still cut.
constexpr double kLowShare = 0.3;
// Every kStallCheckSteps steps the run must have cut kStallShare of their
// targets, or it has stalled.
constexpr std::uint64_t kStallCheckSteps = 100;
constexpr double kStallShare = 0.15;
// The actionable zone: the pocket inset by this many step lengths.
constexpr double kFinishInsetSteps = 1.5;
// A step shorter than this share of the step length does not move the tool.
constexpr double kLeastStepShare = 0.01;
// A stepper call that took more iterations than this searched too widely for
// its angle to predict the next one.
constexpr std::uint64_t kPredictorMaxIters = 19;
// A run that fails on a step cutting close to a full slot before it cut this
// many steps' worth of the target went into a slot: ahead of the tool and
// beside it on the side it does not cut there is only stock, and every way
// forward cuts about a full slot. A wave that fails where it turns off a wall
// leaves such a slot along the wall, and both the wall contacts and the walk
// along the cleared ground propose its end, heading along the wall; each run
// from there lengthens the slot by a step or two and fails, and the next
// resume finds the slot's new end. Resume poses are then played ahead and
// those whose run would go into a slot passed over.
constexpr double kSlotRunSteps = 3.0;
// Only a target above this share of the near-full-slot cut leaves the steering
// too little room to turn out of a slot: below it the next wall contact starts
// a good wave, and passing poses over would only send the tool elsewhere.
constexpr double kSlotCreepShare = 0.9;
// A pose is played ahead at most this many tool radii: one whose run has
// not yet cut that much by then starts over cleared ground.
constexpr double kSlotLookAheadRadii = 4.0;
// Poses are played ahead only after this many runs in a row went into a slot:
// a narrow pocket has such runs now and then, and the next wall contact
// usually starts a good wave; the creep repeats them.
constexpr int kSlotRunsBeforeLookAhead = 2;
// At most this many poses of one resume are passed over as leading into a slot;
// then, or when no other pose is left, the first of them is taken (its run
// still cuts a little).
constexpr int kMaxSlotPoses = 12;
// Runs that cut less than kLeastProgress (mm2) of the actionable zone's
// remainder after which the clearing may end on slivers (only_slivers_left).
constexpr std::uint64_t kStalledRuns = 32;
constexpr double kLeastProgress = 0.01;
// Fragment count above which the cleared area is compacted after a batch.
constexpr std::uint64_t kCompactAbove = 75;
// Batches' worth of steps swept without a compaction after which a run's last
// commit compacts.
constexpr std::uint64_t kCompactAfterBatches = 3;
// Simplification tolerance (mm) of the frontier that the start is chosen on.
constexpr double kFrontierSimplify = 0.5;
// Least sampling spacing (mm) of the medial axis that routing travels along.
constexpr double kAxisMinSpacing = 2.0;
// How far from its position a probe reads the record, in tool radii and step
// lengths: the disk of a trial step, a step more straight on and the five of
// the fallback sweep beyond it, and the radius a cut sweeps beside its path.
constexpr double kProbeReachRadii = 2.0;
constexpr double kProbeReachSteps = 7.0;
// The move kind of a cutting move in the trace.
constexpr std::uint8_t kCutMove = 0;

// The cut-area limits of a run, fixed at set-up.
struct CutLimits {
  double full = 0.0;        // cleared area from which the finish test is asked
  double wrong_side = 0.0;  // see kWrongSideShare
  double stall = 0.0;       // least cut over kStallCheckSteps steps
  double low = 0.0;         // least cut that counts as progress

  CutLimits() = default;
  CutLimits(double inset_area, double area_tolerance, double s, double target)
      : full(inset_area - area_tolerance),
        wrong_side(kWrongSideShare * s * target),
        stall(s * static_cast<double>(kStallCheckSteps) * target * kStallShare),
        low(kLowShare * s * target) {}
};

// How deep the tool disk at a point stands in stock, for the trace: the angle
// of its circle outside the cleared area, the circular segment that angle cuts
// and the radial depth of the stock.
struct Engagement {
  double angle = 0.0, area = 0.0, chord = 0.0;
};

std::string wrong_side_text(double dir_sign, double total, double left, const cut::stepper::StepResult& res) {
  char buf[300];
  std::snprintf(buf, sizeof buf,
                "adaptive_clearing: wrong-side safehold  dir_sign=%.1f  total=%.6f  left=%.6f  right=%.6f  "
                "pos=(%.3f,%.3f)  heading=%.4f",
                dir_sign, total, left, total - left, res.next.x, res.next.y, res.heading);
  return buf;
}

trace_helpers::RouteDetails unpack_route_details(std::uint32_t packed) {
  trace_helpers::RouteDetails details{};
  for (std::size_t i = 0; i < details.size(); ++i) details[i] = static_cast<std::uint8_t>(packed >> (8 * i));
  return details;
}

Polygon counter_clockwise(Polygon ring) {
  if (polygon::get_polygon_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
  return ring;
}

// What the loop writes into the tracelet: the commands of its moves and the
// trace events that report them.
class LoopTrace {
 public:
  LoopTrace(Tracelet& t, const FaceState& face) : t_(t), face_(face) {}

  void init(const Tool& tool) {
    if (!t_.keep_events) return;
    push(trace::KIND_INIT, NO_MOVE_KIND, tool, tool.pos, trace::ProgressSnapshot{0, ops_len(), 0},
         trace_helpers::init_meta(face_.cleared, face_));
  }
  // The state, then the travel to the first pose at cutting depth.
  void enter(const State& state, Point3 at) {
    t_.ops.apply_state(state);
    t_.ops.move_to(at.x, at.y, at.z);
    t_.position = at;
    t_.maybe_flush();
  }
  // Up from where the tool stands to `safe_z` and across to above `to`.
  void over(Point3 from, Point to, double safe_z) {
    if (from.z < safe_z) t_.ops.move_to(from.x, from.y, safe_z);
    t_.ops.move_to(to.x, to.y, safe_z);
    t_.position = {to.x, to.y, safe_z};
    t_.maybe_flush();
  }
  void line(Point3 to) {
    t_.ops.line_to(to.x, to.y, to.z);
    t_.position = to;
    t_.maybe_flush();
  }
  // A cut event counts a step.
  void cut(const Tool& at, Point3 from, std::uint32_t iters, const Engagement& e, double cut_area,
           double iteration_angle) {
    if (t_.keep_events)
      push(trace::KIND_MOVE, kCutMove, at, from, trace::ProgressSnapshot{t_.step, ops_len(), 0},
           trace_helpers::cut_meta(at, face_.cleared, face_, iters, e.angle, e.area, e.chord, cut_area,
                                   iteration_angle));
    ++t_.step;
  }
  void resume(const Tool& at, EventMeta meta) {
    push(trace::KIND_RESUME, NO_MOVE_KIND, at, at.pos, trace::ProgressSnapshot{t_.step, ops_len(), 0},
         std::move(meta));
  }
  // The exit event carries the same text as the caller's warning.
  void warn_at_exit(const std::string& text) {
    if (!t_.keep_events) return;
    t_.events.back().meta->insert_or_assign("warning", trace::MetaValue{text});
  }

 private:
  std::uint32_t ops_len() const { return static_cast<std::uint32_t>(t_.ops.size()); }
  void push(std::uint8_t kind, std::uint8_t move_kind, const Tool& at, Point3 prev, trace::ProgressSnapshot progress,
            EventMeta meta) {
    TraceEventData ev;
    ev.kind = kind;
    ev.move_kind = move_kind;
    ev.tool = trace::ToolSnapshot{at.pos.x, at.pos.y, at.pos.z, at.heading, prev.x, prev.y, prev.z};
    ev.progress = progress;
    ev.meta = std::move(meta);
    t_.events.push_back(std::move(ev));
  }

  Tracelet& t_;
  const FaceState& face_;
};

// One clearing of a face from its seed: runs of stepper calls, each ended by a
// failed step or a stall, with a resume search and a travel between them, until
// the reachable material is cut, no resume point is left or a cap is hit.
class ClearingLoop {
 public:
  ClearingLoop(FaceState& face, Tracelet& tracelet, const AdaptiveClearingSpec& spec, const State& state,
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
  ClearingLoop(const ClearingLoop&) = delete;
  ClearingLoop& operator=(const ClearingLoop&) = delete;

  // False when the tool fits nowhere, the pocket is within the area tolerance
  // or no seed was cleared: the run then writes nothing.
  bool has_work() const {
    return !(opts_.valid_area.empty() || spec_.area_tolerance >= inset_area_) && !cleared_.fragments.empty();
  }

  ClearingRun run() {
    set_up();
    enter(start_pose());
    for (;;) {
      if (const auto cause = cut_run()) return end(*cause);
      if (const auto cause = close_run()) return end(*cause);
      if (const auto cause = resume()) return end(*cause);
    }
  }

 private:
  // What one stepper call leads to.
  enum class Next { Step, EndRun, Finish, CallCap };

  // A resume pose, the point over cleared area that the travel reaches, and
  // where both came from.
  struct Resume {
    std::uint8_t source;
    std::uint8_t route_source;
    ToolPose pose;
    geo::Polyline feed;  // from where the travel ends to the pose
  };

  // ---- set-up ----

  void set_up() {
    dir_sign_ = spec_.ccw ? -1.0 : 1.0;
    const double target = target_area_per_distance(r_, spec_.step_over, s_);
    {
      auto computed = MedialAxis::compute(boundary_, islands_, r_, std::max(r_, kAxisMinSpacing));
      if (auto* a = std::get_if<MedialAxis>(&computed)) axis_value_ = std::move(*a);
    }
    axis_ = axis_value_ ? &*axis_value_ : nullptr;
    // The face's geometry does not change during the run: its islands are
    // taken apart once for all the run's travels.
    if (face_.geometry) face_islands_ = part::part::FaceState::boundary_and_islands(*face_.geometry).second;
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

  // ---- start pose and lead-in ----

  // A start inside the seed where its first step can be taken, else the slot
  // start; the caller's start position and heading override it.
  StartPose start_pose() const {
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
    }
    if (spec_.start_heading) start.pose.heading = *spec_.start_heading;
    return start;
  }

  // The trace's attributes and init event, the state and the travel to the
  // start at depth, and the slot out of a seed too small for the disk.
  void enter(const StartPose& start) {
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

  // ---- one run of stepper calls ----

  // Steps until one fails or the run stalls; the cause when the clearing ends.
  std::optional<EndCause> cut_run() {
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

  Next step_once() {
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

  void take_step(const cut::stepper::StepResult& res) {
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

  // The step's sweep joins the batch; a full batch is committed and the
  // cleared area compacted.
  void expand(Point next) {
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

  Engagement engagement_at(Point p) const {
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

  void record_cut(const cut::stepper::StepResult& res, const Engagement& engagement) {
    double cut_area = 0.0;
    {
      TOLVIK_PROF("tolvik::ops::part::cleared_area::cut_area");
      cut_area = cleared_.cut_area_split({prev_.x, prev_.y}, res.next, r_).first;
    }
    trace_.cut(tool_, prev_, static_cast<std::uint32_t>(res.iters), engagement, cut_area, res.iteration_angle);
  }

  // ---- end of a run ----

  std::optional<EndCause> close_run() {
    if (stalled_) settle_batch();
    if (cancelled()) throw lib::TolvikError(lib::ErrorKind::Cancelled);
    if (!stalled_) settle_batch();
    // The batch just committed may finish the pocket; a resume travel first
    // would be wasted.
    if (finished() || only_slivers_left()) return EndCause::Finished;
    return std::nullopt;
  }

  // Whether what is left of the actionable zone beyond the tolerance is only
  // slivers and crumbs that no step can cut, while the runs have stopped
  // taking any of it. The resume search still finds poses beside the walls
  // and at the slivers' ends that bite a crumb, one short run each, until
  // there are none; in a large pocket the slivers add up past the tolerance,
  // and that tail was hundreds of runs of a step or two that cut nothing the
  // finish test counts. Asked once kStalledRuns runs have left the zone's
  // remainder where it was; the measure is a boolean of the whole zone.
  bool only_slivers_left() {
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

  void settle_batch() {
    commit();
    total_ = cleared_.total_area();
    // Only a step's worth of new cutting lets earlier candidates back in: a
    // resume whose run cuts a crumb and fails would otherwise be chosen again
    // and again without end.
    if (total_ - last_resume_area_ >= cut_.low) tried_.clear();
    batch_ = 0;
  }

  // ---- resume ----

  // A new pose to cut from and the travel there; the cause when the clearing
  // ends instead.
  std::optional<EndCause> resume() {
    if (resume_count_ >= limits_.resumes) return EndCause::ResumeCap;
    ++resume_count_;
    reasons_.fill(0);
    const std::optional<Resume> next = find_resume();
    if (!next) return no_resume();
    resume::descend_to_depth(tracelet_, z_);
    if (next->feed.size() > 1) feed_in(next->feed, next->pose);
    tool_.pos = next->pose.pos;
    tool_.heading = next->pose.heading;
    tool_.reset_gyro();
    auto hug_xy = trace_helpers::xy_of(tracker_.segments.ordered_points());
    const auto counts = tracker_.segment_counts_ref();
    prev_ = tool_.pos;
    stall_area_ = total_;
    last_resume_area_ = total_;
    last_resume_pos_ = segment_start_ = tool_.pos;
    tracker_.close_segment();
    if (tracelet_.keep_events)
      trace_.resume(tool_, trace_helpers::resume_exit_meta(cleared_, face_, reasons_, details_, route_details_,
                                                           next->pose.pos, candidates_, std::move(hug_xy), counts,
                                                           next->source, next->route_source));
    if (calls_ + 1 >= limits_.stepper_calls) return EndCause::CallCap;
    ++calls_;
    return std::nullopt;
  }

  // The first proposal of the resume search that a travel reaches, each one
  // tried once.
  std::optional<Resume> find_resume() {
    // Travels do not cut: the record stays the same through the whole search.
    const resume::ClearedDistance cleared_distance(cleared_);
    if (!valid_nearest_) valid_nearest_.emplace(opts_.valid_area);
    std::optional<Resume> into_slot;
    int slot_poses = 0;
    for (;;) {
      const std::vector<ToolPose> hug = tracker_.segments.ordered_points();
      const resume::ResumeContext ctx{spec_,          opts_,           face_,           hug,
                                      tried_,         spec_.step_over, s_,              axis_,
                                      segment_start_, segment_heading_, last_resume_area_, last_resume_pos_,
                                      false,          &cleared_distance, &*probe_memo_,
                                      &*offset_memo_, &*valid_nearest_};
      const auto [source, found] = resume::try_resume(ctx, tool_, reasons_, details_, candidates_);
      if (source == resume::kNoResume) return first_into_slot(into_slot);
      resume_point_ = found.pos;
      tried_.push_back(found.pos);
      const bool slot = slot_creep_ && slot_runs_ >= kSlotRunsBeforeLookAhead && runs_into_slot(found);
      if (slot && into_slot) {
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
        into_slot = Resume{source, 0, found, std::move(*feed)};
        continue;
      }
      if (const auto route = travel_to({feed->front().x, feed->front().y, found.pos.z}))
        return Resume{source, *route, found, std::move(*feed)};
    }
  }

  // The travel to the first pose passed over as leading into a slot, if any.
  std::optional<Resume> first_into_slot(std::optional<Resume>& into_slot) {
    if (!into_slot) return std::nullopt;
    const Point from = into_slot->feed.front();
    const auto route = travel_to({from.x, from.y, into_slot->pose.pos.z});
    if (!route) return std::nullopt;
    into_slot->route_source = *route;
    return std::move(into_slot);
  }

  // Whether a run from `pose` goes into a slot (see kSlotRunSteps): its
  // steps played ahead with the loop's heading smoothing, on the record as it
  // stands (a step's fresh area lies ahead of the disk before it, so over a
  // few steps the sweeps left out barely change what the next one cuts).
  bool runs_into_slot(const ToolPose& pose) const {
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

  // The route source of the travel appended, or nothing when it cannot be routed.
  std::optional<std::uint8_t> travel_to(Point3 to) {
    std::uint32_t packed = 0;
    std::uint8_t route_source = 0;
    try {
      route_source = resume::emit_resume_travel(tracelet_, cleared_, axis_, tool_.pos, to, face_, spec_, &packed,
                                                &face_islands_);
    } catch (const lib::TolvikError& e) {
      route_details_ = unpack_route_details(packed);
      if (e.kind() == lib::ErrorKind::RoutingError) return std::nullopt;
      throw;
    }
    route_details_ = unpack_route_details(packed);
    return route_source;
  }

  // The feed from an approach point to the resume pose: cuts, recorded as such.
  void feed_in(const geo::Polyline& feed, const ToolPose& to) {
    for (std::size_t i = 1; i < feed.size(); ++i) {
      const Point from = feed[i - 1], at = feed[i];
      const double cut_area = cleared_.cut_area_split(from, at, r_).first;
      trace_.line({at.x, at.y, z_});
      cleared_.expand({from, at}, r_);
      forget_probes_near(from, at);
      Tool at_pose = tool_;
      at_pose.pos = {at.x, at.y, z_};
      at_pose.heading = i + 1 == feed.size() ? to.heading : std::atan2(at.y - from.y, at.x - from.x);
      trace_.cut(at_pose, {from.x, from.y, z_}, 0, Engagement{}, cut_area, 0.0);
    }
  }

  // Without a resume point the clearing is finished when what a further run
  // could cut is below the tolerance, else it failed.
  EndCause no_resume() {
    commit();
    batch_ = 0;
    if (remaining(true) < spec_.area_tolerance) return EndCause::Finished;
    if (unentered_ == Unentered::Leave && entered_remaining() < spec_.area_tolerance) {
      out_.unreached = remaining(true);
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

  // What a further run could cut within reach of the parts of the
  // tool-centre region that hold a disk in cleared ground: the parts a travel
  // at depth gets to. The others are connected to them by no path of the tool
  // centre, so nothing but an entry from above reaches their stock.
  double entered_remaining() {
    TOLVIK_PROF("tolvik::ops::assembly::adaptive::entered_remaining");
    const Polygons centres = disk_centres_within(cleared_.fragments, r_ - resume::kStockGraze);
    Polygons entered;
    for (const Polygon& shell : opts_.valid_area) {
      if (shell.size() < 3 || polygon::get_polygon_signed_area(shell) <= 0.0) continue;
      Polygons part{shell};
      for (const Polygon& hole : opts_.valid_area)
        if (hole.size() >= 3 && polygon::get_polygon_signed_area(hole) <= 0.0 &&
            polygon::is_point_in_polygon(shell, hole[0].x, hole[0].y))
          part.push_back(hole);
      if (!polygon::get_polygons_group_intersection(part, centres).empty())
        entered.insert(entered.end(), part.begin(), part.end());
    }
    if (entered.empty()) return 0.0;
    ReachableRemaining left(boundary_, islands_, entered, r_, kFinishInsetSteps * s_, s_, turn_,
                            kLowShare * opts_.target_area_pd);
    return left(cleared_, true);
  }

  // A cut from a to b may change what the probes near it read.
  void forget_probes_near(Point a, Point b) {
    probe_memo_->cut(a, b);
    offset_memo_->cut(a, b);
  }

  // ---- end ----

  ClearingRun end(EndCause cause) {
    commit();
    batch_ = 0;
    report_exit();
    if (cause != EndCause::Finished) report_cap(cause);
    out_.end = ToolPose{tool_.pos, tool_.heading};
    return out_;
  }

  // ---- reporting ----

  void report_exit() {
    if (!tracelet_.keep_events) return;
    trace_helpers::emit_exit(tracelet_, tool_, prev_, cleared_, face_, reasons_, details_, route_details_,
                             resume_point_, candidates_, tracker_);
  }

  // A cap that stopped a pocket still holding actionable material.
  void report_cap(EndCause cause) {
    const double rem = remaining(true);
    if (rem < spec_.area_tolerance) return;
    out_.cap_warning = cap_text(cause, limits_, rem);
    trace_.warn_at_exit(out_.cap_warning);
  }

  // ---- shared ----

  // The tool disk at p lies in cleared area, up to the stock a travel may graze.
  bool disk_in_cleared(Point p) const { return cleared_.signed_distance(p) <= -(r_ - resume::kStockGraze); }

  bool cancelled() const { return cancellable_ && spec_.cancel_check(); }
  double remaining(bool thick = false) { return (*remaining_)(cleared_, thick); }
  bool finished() { return total_ >= cut_.full && remaining_->below(cleared_, spec_.area_tolerance); }
  void commit() {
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

  FaceState& face_;
  part::cleared_area::ClearedArea& cleared_;
  Tracelet& tracelet_;
  const AdaptiveClearingSpec& spec_;
  const State& state_;
  const ClearingLimits& limits_;
  const Unentered unentered_;
  const Approach approach_;
  const double r_, s_, z_;
  const bool cancellable_;
  const Polygon boundary_;
  const Polygons islands_;
  cut::stepper::StepperOptions opts_;
  double inset_area_ = 0.0;
  LoopTrace trace_;

  // Fixed at set-up.
  double dir_sign_ = 0.0;
  double turn_ = 0.0;  // the radius a run of steps turns on at the largest deflection
  CutLimits cut_;
  std::optional<MedialAxis> axis_value_;
  const MedialAxis* axis_ = nullptr;
  std::optional<ReachableRemaining> remaining_;
  std::optional<resume::ProbeMemo> probe_memo_, offset_memo_;
  // Made at the first resume: the valid area stays the same through the run.
  std::optional<resume::NearestRingPoint> valid_nearest_;
  Polygons face_islands_;

  // The run state.
  Tool tool_;
  ClearingRun out_;
  Point3 prev_;
  std::uint64_t calls_ = 0, resume_count_ = 0, batch_ = 0, run_steps_ = 0;
  // Steps swept since the last compacting commit.
  std::uint64_t uncompacted_ = 0;
  double run_length_ = 0.0;  // travelled since the last stall test
  double run_cut_ = 0.0;     // cut since the run began, as the stepper measured it
  double slot_run_cut_ = 0.0;  // the least cut of a run that did not go into a slot
  double near_slot_ = 0.0;   // a step's cut close to a full slot
  int slot_runs_ = 0;        // runs in a row that went into a slot
  bool slot_creep_ = false;  // the target leaves the steering too little room to get out of a slot
  cut::stepper::Stride stride_;
  bool stalled_ = false;
  double total_ = 0.0, stall_area_ = 0.0, last_resume_area_ = -1.0;
  std::vector<Point3> tried_;
  Point3 segment_start_, last_resume_pos_;
  double segment_heading_ = 0.0;
  wallhug::WallHugTracker tracker_;
  resume::Reasons reasons_{};
  resume::Details details_{};
  resume::Candidates candidates_{};
  trace_helpers::RouteDetails route_details_{};
  Point3 resume_point_{0.0, 0.0, 0.0};
  // The least remainder of the thin zone seen between runs, and the resume
  // count when it was seen (see only_slivers_left).
  double least_left_ = std::numeric_limits<double>::infinity();
  std::uint64_t least_left_at_ = 0;
};

}  // namespace

ClearingLimits clearing_limits(const part::stock_region::StockRegion& region, const AdaptiveClearingSpec& spec) {
  double area = std::fabs(polygon::get_polygon_signed_area(region.boundary));
  double walls = polygon::get_polygon_perimeter(region.boundary);
  for (const Polygon& island : region.islands) {
    area -= std::fabs(polygon::get_polygon_signed_area(island));
    walls += polygon::get_polygon_perimeter(island);
  }
  area = std::max(area, 0.0);
  const double r = spec.tool_radius, s = run_step_length(spec);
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
  ClearingLoop loop(face, tracelet, spec, state, limits, unentered, approach);
  if (!loop.has_work()) return {};
  return loop.run();
}

}  // namespace tolvik::ops::assembly::adaptive
