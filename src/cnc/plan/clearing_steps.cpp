#include "cnc/plan/clearing_steps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include "cnc/plan/entry.hpp"
#include "geo/algo/clipping.hpp"
#include "geo/algo/medial_axis.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/adaptive_clearing.hpp"
#include "ops/assembly/helix.hpp"
#include "ops/assembly/profile/options.hpp"
#include "ops/assembly/short_moves.hpp"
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
  // A slot that starts on uncut stock ramps in as the entries do.
  s.min_ramp_length = least_entry_radius(o.tool_radius, o.min_entry_radius);
  s.ramp_angle_deg = entry_ramp_angle(o.plunge_pitch, s.min_ramp_length);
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
  // A region entered from above is confined to itself, so its walls are its
  // own; one reached through a passage shares the face with regions not cut yet.
  s.walk_walls = !o.finishing && !start;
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

namespace {

// The strip's centre line: the skeleton of its tool-centre area sampled this
// fine, in the area's half-width at the entry (no coarser than the tool
// radius, and at most kSkeletonSamples samples round the area's rings).
constexpr double kSkeletonSpacingShare = 0.25;
constexpr double kSkeletonSamples = 8000.0;
// Branches of the skeleton shorter than this many times the area's
// half-width where they leave it, or than a share of the tool radius, lead
// into the area's corners, which the disk at the branch point all but covers
// (and a walk into each would be a crowd of moves there and back).
constexpr double kSpurWidths = 2.0;
constexpr double kSpurShare = 0.1;
// A leaf's way on to the area's edge: its direction from the node this many
// samples back, sought this many times the half-width (and a sample) ahead.
constexpr double kTipBase = 4.0;
constexpr double kTipReach = 4.0;
// A chord at least this share of the skeleton's reach through the entry
// opens the strip as well as the centre line would.
constexpr double kStraightShare = 0.9;
// How far from the leaf the clipped way may begin and still start there, mm.
constexpr double kTipStart = 1e-6;
// How much farther than the strip's width from a chord's end the walk may
// stop and still reach it, mm.
constexpr double kWalkEndSlack = 0.05;

// The piece of `centre` that holds `e`.
std::optional<feature::region::Piece> piece_at(const Polygons& centre, Point e) {
  for (feature::region::Piece& p : feature::region::pieces_of(centre))
    if (polygon::is_point_in_polygon(p.shell, e.x, e.y)) return std::move(p);
  return std::nullopt;
}

// A walk along the centre line of the strip from `e`: into every branch of
// the skeleton, on to the strip's edge at its tips, and back, the longest
// last and not back out of it. Empty when
// the strip has no skeleton that reaches the entry.
geo::Polyline skeleton_walk(const feature::region::Piece& piece, Point e, double room, double r, double& span) {
  span = 0.0;
  double perimeter = polygon::get_polygon_perimeter(piece.shell);
  for (const geo::Polygon& h : piece.holes) perimeter += polygon::get_polygon_perimeter(h);
  const double spacing = std::clamp(kSkeletonSpacingShare * room, perimeter / kSkeletonSamples, r);
  if (!(spacing > 0.0) || !std::isfinite(spacing)) return {};
  std::variant<geo::algo::medial_axis::MedialAxis, std::string> built;
  try {
    built = geo::algo::medial_axis::MedialAxis::compute(piece.shell, piece.holes, 0.0, spacing);
  } catch (const std::exception&) {
    return {};
  }
  const auto* ma = std::get_if<geo::algo::medial_axis::MedialAxis>(&built);
  if (!ma || ma->edges.empty()) return {};
  const std::size_t n = ma->nodes.size();
  std::vector<std::vector<std::size_t>> adj(n);
  for (const auto& [a, b] : ma->edges) {
    adj[a].push_back(b);
    adj[b].push_back(a);
  }
  std::size_t start = n;
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t v = 0; v < n; ++v) {
    if (adj[v].empty()) continue;
    const double d = dist(ma->nodes[v].position, e);
    if (d < nearest) nearest = d, start = v;
  }
  if (start == n) return {};
  // The tree hung from the start: parents in breadth-first order, then each
  // node's height (the longest way down from it) from the leaves up.
  std::vector<std::size_t> order{start}, parent(n, n);
  parent[start] = start;
  for (std::size_t k = 0; k < order.size(); ++k)
    for (std::size_t w : adj[order[k]])
      if (parent[w] == n) parent[w] = order[k], order.push_back(w);
  std::vector<double> height(n, 0.0);
  const auto pos = [&](std::size_t v) { return ma->nodes[v].position; };
  for (std::size_t k = order.size(); k-- > 1;) {
    const std::size_t v = order[k], u = parent[v];
    height[u] = std::max(height[u], height[v] + dist(pos(u), pos(v)));
  }
  std::vector<std::vector<std::size_t>> kids(n);
  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::size_t v = order[k], u = parent[v];
    const double spur = std::max(kSpurWidths * ma->nodes[u].clearance, kSpurShare * r);
    if (height[v] + dist(pos(u), pos(v)) >= spur) kids[u].push_back(v);
  }
  for (auto& list : kids)
    std::sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) { return height[a] < height[b]; });
  // How far the skeleton reaches from the start, straight to the ends of its
  // two deepest branches (its nodes zigzag about the centre line, so their
  // way along it is longer than the strip).
  const std::vector<std::size_t>& first = kids[start];
  for (std::size_t k = 0; k < first.size() && k < 2; ++k) {
    std::size_t v = first[first.size() - 1 - k];
    while (!kids[v].empty()) v = kids[v].back();
    span += dist(pos(start), pos(v));
  }
  // A skeleton stops about the strip's half-width short of its tips: the
  // walk goes on from each leaf straight to the edge of the area.
  const Polygons rings = feature::region::rings_of(piece);
  const auto tip_of = [&](std::size_t leaf) -> std::optional<Point> {
    std::size_t back = leaf;
    while (back != start && dist(pos(back), pos(leaf)) < kTipBase * spacing) back = parent[back];
    const double m = dist(pos(back), pos(leaf));
    if (!(m > 0.0)) return std::nullopt;
    const Point from = pos(leaf), u = (from - pos(back)) * (1.0 / m);
    const Point far = from + u * (kTipReach * (room + spacing));
    const auto inside = geo::algo::clip_line_segment_with_polygons_2d(from, far, rings);
    if (inside.empty() || dist(inside.front().first, from) > kTipStart) return std::nullopt;
    const Point end = inside.front().second;
    const double run = dist(from, end);
    if (!(run > kStripEndInset)) return std::nullopt;
    return from + (end - from) * ((run - kStripEndInset) / run);
  };
  geo::Polyline out{e, pos(start)};
  out.reserve(2 * order.size() + 2);
  // Depth first without recursion: (node, next child, whether the walk stays in its last branch).
  struct Frame {
    std::size_t v, next;
    bool last;
  };
  std::vector<Frame> stack{{start, 0, true}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < kids[f.v].size()) {
      const std::size_t c = kids[f.v][f.next++];
      const bool last = f.last && f.next == kids[f.v].size();
      out.push_back(pos(c));
      if (kids[c].empty()) {
        if (const auto tip = tip_of(c)) {
          out.push_back(*tip);
          if (!last) out.push_back(pos(c));
        }
      }
      stack.push_back({c, 0, last});
      continue;
    }
    const Frame done = f;
    stack.pop_back();
    if (!done.last && !stack.empty()) out.push_back(pos(stack.back().v));
  }
  return out;
}

double walk_length(const geo::Polyline& w) {
  double m = 0.0;
  for (std::size_t i = 1; i < w.size(); ++i) m += dist(w[i - 1], w[i]);
  return m;
}

// The slot from `e` to one end of its chord and on to the other; an end
// within the path tolerance of `e` would be a move of a hair there and back.
geo::Polyline chord_from(Point e, Point a, Point b) {
  if (dist(a, e) < assembly::kMinMoveLength) return {e, b};
  if (dist(b, e) < assembly::kMinMoveLength) return {e, a};
  return {e, a, b};
}

}  // namespace

// The clearing's steps deflect by at most max_deflection, so it turns on a
// radius of step_length / max_deflection, and where it cannot loop out of the
// entry's disk every straight step into the stock is a full slot, beyond the
// stepper's limits. The slot opens the strip first, along the strip's centre
// line (a stroke that curves is cut along it, where a chord would leave its
// bends), or along the longest chord where the centre line cannot be had. It
// starts at the entry point, where the helix went down.
std::optional<PlanStep> strip_slot(const Polygons& centre, const std::vector<PlanStep>& entry,
                                   const ClearingWorkplanOptions& o, const std::string& face_id) {
  // The entry went down at the helix's centre, or at the start of a slot that ramped down along a chord.
  std::optional<Point> down;
  for (const PlanStep& s : entry) {
    if (const auto* h = dynamic_cast<const assembly::helix::HelixAssembler*>(s.spec.get())) down = h->spec().center;
    if (const auto* t = dynamic_cast<const assembly::slot::SlotAssembler*>(s.spec.get()))
      if (!t->spec().carrier.empty()) down = t->spec().carrier.front();
  }
  if (!down) return std::nullopt;
  const double turn = o.step_length / (o.max_deflection_deg * std::numbers::pi / 180.0);
  if (!(turn > 0.0) || !std::isfinite(turn)) return std::nullopt;
  const Point e = *down;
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
  // The centre line serves where it reaches as far as the chord does: a
  // skeleton broken by a strip thinner than its samples falls back to it.
  // Only a strip the clearing gets no run in (its tool-centre area within the
  // area tolerance) is left to the slot alone; in a larger one the clearing
  // follows the chord's slot round the bends.
  const auto piece = piece_at(centre, e);
  if (piece && !(feature::region::piece_area(*piece) > o.area_tolerance)) {
    double span = 0.0;
    geo::Polyline walk = skeleton_walk(*piece, e, room, o.tool_radius, span);
    // A strip the chord runs nearly the length of is straight: the chord serves.
    if (best && best_len >= kStraightShare * span) walk.clear();
    // A skeleton ends about the strip's half-width short of its tips.
    const double near = std::min(o.tool_radius, 2.0 * room + kWalkEndSlack);
    const auto reaches = [&](Point end) {
      return std::any_of(walk.begin(), walk.end(), [&](Point q) { return dist(q, end) <= near; });
    };
    if (walk.size() >= 2 && walk_length(walk) >= o.step_length + 2.0 * kStripEndInset &&
        (!best || (reaches(best->first) && reaches(best->second))))
      return slot_step(std::move(walk), o, face_id);
  }
  if (!best || best_len < o.step_length + 2.0 * kStripEndInset) return std::nullopt;
  const auto pulled = [&](Point p) {
    const double m = dist(p, e);
    return m > kStripEndInset ? p + (e - p) * (kStripEndInset / m) : e;
  };
  return slot_step(chord_from(e, pulled(best->first), pulled(best->second)), o, face_id);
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
