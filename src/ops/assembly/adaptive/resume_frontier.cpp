#include "ops/assembly/adaptive/resume_frontier.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/part/crescent.hpp"

namespace tolvik::ops::assembly::adaptive::resume {

std::vector<geo::Rect> ring_bounds(const Polygons& rings) {
  std::vector<geo::Rect> out;
  out.reserve(rings.size());
  for (const geo::Polygon& ring : rings) {
    geo::Rect b{};
    if (!ring.empty()) b = {ring[0].x, ring[0].y, ring[0].x, ring[0].y};
    for (const Point& p : ring)
      b = {std::min(b.x_min, p.x), std::min(b.y_min, p.y), std::max(b.x_max, p.x), std::max(b.y_max, p.y)};
    out.push_back(b);
  }
  return out;
}

void FrontierClipMemo::next_search(const Polygons& envelope) {
  if (envelope != envelope_ || envelope_bounds_.size() != envelope_.size()) {
    envelope_ = envelope;
    envelope_bounds_ = ring_bounds(envelope_);
    current_.clear();
  }
  previous_ = std::move(current_);
  current_.clear();
}

const Polygons* FrontierClipMemo::find(const geo::Polygon& region, const std::optional<geo::Rect>& window) {
  const auto same = [&](const Entry& e) {
    if (e.window.has_value() != window.has_value()) return false;
    if (window && (e.window->x_min != window->x_min || e.window->y_min != window->y_min ||
                   e.window->x_max != window->x_max || e.window->y_max != window->y_max))
      return false;
    return e.region == region;
  };
  for (const Entry& e : current_)
    if (same(e)) return &e.clipped;
  for (Entry& e : previous_)
    if (same(e)) {
      current_.push_back(std::move(e));
      e.region.clear();
      e.window.reset();
      return &current_.back().clipped;
    }
  return nullptr;
}

}  // namespace tolvik::ops::assembly::adaptive::resume

namespace tolvik::ops::assembly::adaptive::resume_frontier {

namespace polygon = geo::shape::polygon;
using namespace resume;

namespace {
constexpr std::uint64_t kFrontierWalkPositions = 160;
// The first window round the anchor, mm per tool radius of half-side, and
// the factor it grows by while the walk needs more of the frontier.
constexpr double kWindowRadii = 16.0;
constexpr double kWindowGrowth = 2.0;
// The share of the frontier's box beyond which the whole of it is clipped.
constexpr double kWholeShare = 0.4;
// Points within this distance of a window's side may be the window's own.
constexpr double kSideEps = 1e-6;

double key_of(const geo::Polygon& ring, Point anchor) {
  double key = std::numeric_limits<double>::max();
  for (const Point& v : ring) {
    const Point off = v - anchor;
    key = std::min(key, geo::dot(off, off));
  }
  return key;
}

bool touches_side(const geo::Polygon& ring, const geo::Rect& box) {
  for (const Point& p : ring)
    if (p.x <= box.x_min + kSideEps || p.x >= box.x_max - kSideEps || p.y <= box.y_min + kSideEps ||
        p.y >= box.y_max - kSideEps)
      return true;
  return false;
}

struct Keyed {
  double key;
  const geo::Polygon* ring;
  bool whole;  // a ring of the whole walk set, not one cut by the window
};

}  // namespace

std::optional<ToolPose> ResumeFrontier::find_next(const ResumeContext& ctx, const tool::Tool& tool,
                                                  std::uint8_t& detail) const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_frontier::frontier_resume");
  const auto& cleared = ctx.face.cleared;
  const Polygons envelope = cleared.envelope(ctx.face.stock_region, tool.radius);
  if (envelope.empty()) {
    detail = 7;
    return std::nullopt;
  }
  const std::shared_ptr<const Polygons> kept = cleared.frontier_shared(ctx.face.stock_region, 0.001);
  const Polygons& frontier = *kept;
  if (frontier.empty()) {
    detail = 8;
    return std::nullopt;
  }
  if (ctx.frontier_clips) ctx.frontier_clips->next_search(envelope);
  std::vector<geo::Rect> own_bounds;
  if (!ctx.frontier_clips) own_bounds = ring_bounds(envelope);
  const std::vector<geo::Rect>& envelope_bounds =
      ctx.frontier_clips ? ctx.frontier_clips->envelope_bounds() : own_bounds;
  const auto clip_of = [&](const geo::Polygon& region, const std::optional<geo::Rect>& window, auto&& compute) {
    return ctx.frontier_clips ? ctx.frontier_clips->clip(region, window, compute) : compute();
  };
  WalkProbeOptions opts;
  opts.spacing_factor = 1.75;
  // A jagged frontier holds hundreds of positions, and a walk that finds no
  // restart probes each of them at every resume; restarts are found near the
  // anchor or not at all, and the later strategies cover the rest.
  opts.max_positions = kFrontierWalkPositions;
  // Every ring, the nearest first: the stock left may lie along a ring other
  // than the one beside the tool (the outer wall of a ring-shaped pocket).
  opts.sort_by_distance = true;
  const Point anchor = (opts.anchor ? *opts.anchor : ctx.segment_start).xy();

  // Cleared regions are clipped to where the tool centre may stand; holes are
  // walked as they are. The walk takes the rings nearest the anchor first and
  // mostly ends on one of the first, while the clip of a region the size of
  // the pocket costs a boolean of the whole frontier: the regions are first
  // clipped within a window round the anchor. A ring inside the window is the
  // ring the whole clip gives (the clip's rings are made where they lie), and
  // every ring nearer than the window's side reaches into it; the rings are
  // walked in order while the next is known whole and nearer than the side,
  // else the window grows, up to the whole frontier. A walk that failed
  // before the window grew fails again at once: its probes are remembered.
  std::vector<const geo::Polygon*> regions, holes;
  geo::Rect span{anchor.x, anchor.y, anchor.x, anchor.y};
  for (const geo::Polygon& f : frontier) {
    if (f.size() < 3) continue;
    if (polygon::get_polygon_signed_area(f) >= 0.0) {
      regions.push_back(&f);
      for (const Point& p : f)
        span = {std::min(span.x_min, p.x), std::min(span.y_min, p.y), std::max(span.x_max, p.x),
                std::max(span.y_max, p.y)};
    } else {
      holes.push_back(&f);
    }
  }
  std::vector<double> hole_keys;
  hole_keys.reserve(holes.size());
  for (const geo::Polygon* h : holes) hole_keys.push_back(key_of(*h, anchor));
  // The rings walked so far, each without a hit: walked again they fail again.
  std::vector<std::pair<double, geo::Polygon>> walked;
  const auto walk = [&](double key, const geo::Polygon& ring) -> std::optional<ToolPose> {
    for (const auto& [k, r] : walked)
      if (k == key && r == ring) return std::nullopt;
    auto hit = walk_and_probe(ctx, Polygons{ring}, tool.radius, opts, offset_and_probe);
    if (!hit) walked.emplace_back(key, ring);
    return hit;
  };
  // The first window holds the nearest hole of the frontier or of the
  // envelope whole: the walk mostly ends on it or on one beside it.
  double half = kWindowRadii * tool.radius;
  {
    double best = std::numeric_limits<double>::max();
    const geo::Polygon* nearest = nullptr;
    for (std::size_t i = 0; i < holes.size(); ++i)
      if (hole_keys[i] < best) best = hole_keys[i], nearest = holes[i];
    for (const geo::Polygon& e : envelope)
      if (e.size() >= 3 && polygon::get_polygon_signed_area(e) < 0.0)
        if (const double k = key_of(e, anchor); k < best) best = k, nearest = &e;
    if (nearest)
      for (const Point& p : *nearest)
        half = std::max(half, std::max(std::fabs(p.x - anchor.x), std::fabs(p.y - anchor.y)) + 1.0);
  }
  // A window over much of the frontier costs about what the whole clip does.
  const double span_area = (span.x_max - span.x_min) * (span.y_max - span.y_min);
  // A walk along a ring cut by the window that comes to the window's side
  // makes the window longer on that side only: the order of the rings is
  // known within the side nearest the anchor, and the walk goes on beyond.
  const auto square = [&](double h) { return geo::Rect{anchor.x - h, anchor.y - h, anchor.x + h, anchor.y + h}; };
  const auto area_of = [](const geo::Rect& w) { return (w.x_max - w.x_min) * (w.y_max - w.y_min); };
  for (geo::Rect window = square(half); half > 0.0 && area_of(window) < kWholeShare * span_area;) {
    TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_frontier::window_pass");
    const double inner = std::min({anchor.x - window.x_min, window.x_max - anchor.x, anchor.y - window.y_min,
                                   window.y_max - anchor.y});
    std::uint8_t reached = 0;
    // The envelope a little wider, so that its own cut edges never meet the window's.
    const geo::Rect wider{window.x_min - 1.0, window.y_min - 1.0, window.x_max + 1.0, window.y_max + 1.0};
    std::optional<Polygons> near_envelope;
    const auto near = [&]() -> const Polygons& {
      if (!near_envelope) {
        near_envelope.emplace();
        for (std::size_t i = 0; i < envelope.size(); ++i) {
          // A ring whose bounds lie beyond a side of the box clips to nothing;
          // beside a horizontal side the cut points are interpolated, so a
          // little room is left for their rounding.
          constexpr double kRoom = 1e-6;
          const geo::Rect& b = envelope_bounds[i];
          if (b.x_max < wider.x_min || b.x_min > wider.x_max || b.y_max < wider.y_min - kRoom ||
              b.y_min > wider.y_max + kRoom)
            continue;
          geo::Polygon c = part::crescent::clip_ring_to_box(envelope[i], wider);
          if (c.size() >= 3) near_envelope->push_back(std::move(c));
        }
      }
      return *near_envelope;
    };
    Polygons pieces;
    for (const geo::Polygon* f : regions) {
      Polygons part = clip_of(*f, window, [&]() -> Polygons {
        const geo::Polygon c = part::crescent::clip_ring_to_box(*f, window);
        if (c.size() < 3 || near().empty()) return {};
        return polygon::get_polygons_group_intersection({c}, near());
      });
      pieces.insert(pieces.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    std::vector<Keyed> order;
    order.reserve(holes.size() + pieces.size());
    for (std::size_t i = 0; i < holes.size(); ++i) order.push_back({hole_keys[i], holes[i], true});
    for (const geo::Polygon& p : pieces) order.push_back({key_of(p, anchor), &p, !touches_side(p, window)});
    std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    // Nearer than the side: a ring of the whole set this near has a vertex inside the window.
    const double side = inner - kSideEps;
    const double known = side * side;
    // The first ring cut by the window that is nearer than the side holds the
    // nearest vertex of a ring of the whole set (the one it was cut from), at
    // the same place in the order: it is walked as that ring is while the
    // walk stays clear of the window's sides. A later cut ring may be another
    // piece of the same ring.
    bool cut_walked = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Keyed& k = order[i];
      // A ring not known to be the whole set's, or one whose place among
      // equally near rings depends on the whole set's order: the window grows.
      if (!(k.key < known) || (!k.whole && cut_walked)) break;
      if (i + 1 < order.size() && !(std::sqrt(order[i + 1].key) - std::sqrt(k.key) > kSideEps)) break;
      if (k.ring->size() < 3) continue;
      if (k.whole) {
        if (auto hit = walk(k.key, *k.ring)) return hit;
        continue;
      }
      cut_walked = true;
      WalkProbeOptions bounded = opts;
      bounded.bound = &window;
      bounded.cut_short = &reached;
      auto hit = walk_and_probe(ctx, Polygons{*k.ring}, tool.radius, bounded, offset_and_probe);
      if (reached) break;
      if (hit) return hit;
    }
    if (reached) {
      const double grow = half;
      if (reached & kSideXMin) window.x_min -= grow;
      if (reached & kSideXMax) window.x_max += grow;
      if (reached & kSideYMin) window.y_min -= grow;
      if (reached & kSideYMax) window.y_max += grow;
    } else {
      half *= kWindowGrowth;
      const geo::Rect s = square(half);
      window = {std::min(window.x_min, s.x_min), std::min(window.y_min, s.y_min), std::max(window.x_max, s.x_max),
                std::max(window.y_max, s.y_max)};
    }
  }

  // Timed apart from the window passes: the clip of the whole frontier and the walk after it.
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_frontier::whole_pass");
  Polygons rings;
  for (const geo::Polygon& f : frontier) {
    if (f.size() < 3) continue;
    if (polygon::get_polygon_signed_area(f) >= 0.0) {
      Polygons part = clip_of(f, std::nullopt, [&] { return polygon::get_polygons_group_intersection({f}, envelope); });
      rings.insert(rings.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    } else {
      rings.push_back(f);
    }
  }
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_frontier::whole_walk");
  if (rings.empty()) {
    detail = 9;
    return std::nullopt;
  }
  if (walked.empty()) return walk_and_probe(ctx, rings, tool.radius, opts, offset_and_probe);
  // The whole set in the walk's order (the nearest first, equally near ones
  // as they come), less the rings already walked.
  std::vector<Keyed> order;
  order.reserve(rings.size());
  for (const geo::Polygon& r : rings) order.push_back({key_of(r, anchor), &r, true});
  std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  for (const Keyed& k : order) {
    if (k.ring->size() < 3) continue;
    if (auto hit = walk(k.key, *k.ring)) return hit;
  }
  return std::nullopt;
}

}  // namespace tolvik::ops::assembly::adaptive::resume_frontier
