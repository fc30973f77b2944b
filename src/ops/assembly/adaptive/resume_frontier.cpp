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

void sort_by_key(std::vector<Keyed>& order) {
  std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
}

geo::Rect square(Point anchor, double h) { return geo::Rect{anchor.x - h, anchor.y - h, anchor.x + h, anchor.y + h}; }

double area_of(const geo::Rect& w) { return (w.x_max - w.x_min) * (w.y_max - w.y_min); }

// One resume along the frontier. Cleared regions are clipped to where the
// tool centre may stand; holes are walked as they are. The walk takes the
// rings nearest the anchor first and mostly ends on one of the first, while
// the clip of a region the size of the pocket costs a boolean of the whole
// frontier: the regions are first clipped within a window round the anchor.
// A ring inside the window is the ring the whole clip gives (the clip's rings
// are made where they lie), and every ring nearer than the window's side
// reaches into it; the rings are walked in order while the next is known
// whole and nearer than the side, else the window grows, up to the whole
// frontier. A walk that failed before the window grew fails again at once:
// its probes are remembered.
class FrontierSearch {
 public:
  FrontierSearch(const ResumeContext& ctx, const tool::Tool& tool, const Polygons& envelope,
                 const Polygons& frontier);
  std::optional<ToolPose> window_passes();
  std::optional<ToolPose> whole_pass(std::uint8_t& detail);

 private:
  template <class Compute>
  Polygons clip_of(const geo::Polygon& region, const std::optional<geo::Rect>& window, Compute&& compute) {
    return ctx_.frontier_clips ? ctx_.frontier_clips->clip(region, window, compute) : compute();
  }
  std::optional<ToolPose> walk(double key, const geo::Polygon& ring);
  double first_half() const;
  const Polygons& near_envelope(std::optional<Polygons>& cache, const geo::Rect& wider) const;
  Polygons window_pieces(const geo::Rect& window);
  std::optional<ToolPose> walk_window(const geo::Rect& window, std::uint8_t& reached);
  static void grow(geo::Rect& window, double& half, std::uint8_t reached, Point anchor);

  const ResumeContext& ctx_;
  const tool::Tool& tool_;
  const Polygons& envelope_;
  const Polygons& frontier_;
  std::vector<geo::Rect> own_bounds_;
  const std::vector<geo::Rect>* envelope_bounds_ = nullptr;
  WalkProbeOptions opts_;
  Point anchor_;
  std::vector<const geo::Polygon*> regions_, holes_;
  geo::Rect span_{};
  std::vector<double> hole_keys_;
  // The rings walked so far, each without a hit: walked again they fail again.
  std::vector<std::pair<double, geo::Polygon>> walked_;
};

FrontierSearch::FrontierSearch(const ResumeContext& ctx, const tool::Tool& tool, const Polygons& envelope,
                               const Polygons& frontier)
    : ctx_(ctx), tool_(tool), envelope_(envelope), frontier_(frontier) {
  if (ctx_.frontier_clips) ctx_.frontier_clips->next_search(envelope_);
  if (!ctx_.frontier_clips) own_bounds_ = ring_bounds(envelope_);
  envelope_bounds_ = ctx_.frontier_clips ? &ctx_.frontier_clips->envelope_bounds() : &own_bounds_;
  opts_.spacing_factor = 1.75;
  // A jagged frontier holds hundreds of positions, and a walk that finds no
  // restart probes each of them at every resume; restarts are found near the
  // anchor or not at all, and the later strategies cover the rest.
  opts_.max_positions = kFrontierWalkPositions;
  // Every ring, the nearest first: the stock left may lie along a ring other
  // than the one beside the tool (the outer wall of a ring-shaped pocket).
  opts_.sort_by_distance = true;
  anchor_ = (opts_.anchor ? *opts_.anchor : ctx_.segment_start).xy();
  span_ = {anchor_.x, anchor_.y, anchor_.x, anchor_.y};
  for (const geo::Polygon& f : frontier_) {
    if (f.size() < 3) continue;
    if (polygon::get_polygon_signed_area(f) >= 0.0) {
      regions_.push_back(&f);
      for (const Point& p : f)
        span_ = {std::min(span_.x_min, p.x), std::min(span_.y_min, p.y), std::max(span_.x_max, p.x),
                 std::max(span_.y_max, p.y)};
    } else {
      holes_.push_back(&f);
    }
  }
  hole_keys_.reserve(holes_.size());
  for (const geo::Polygon* h : holes_) hole_keys_.push_back(key_of(*h, anchor_));
}

std::optional<ToolPose> FrontierSearch::walk(double key, const geo::Polygon& ring) {
  for (const auto& [k, r] : walked_)
    if (k == key && r == ring) return std::nullopt;
  auto hit = walk_and_probe(ctx_, Polygons{ring}, tool_.radius, opts_, offset_and_probe);
  if (!hit) walked_.emplace_back(key, ring);
  return hit;
}

// The first window holds the nearest hole of the frontier or of the
// envelope whole: the walk mostly ends on it or on one beside it.
double FrontierSearch::first_half() const {
  double half = kWindowRadii * tool_.radius;
  double best = std::numeric_limits<double>::max();
  const geo::Polygon* nearest = nullptr;
  for (std::size_t i = 0; i < holes_.size(); ++i)
    if (hole_keys_[i] < best) best = hole_keys_[i], nearest = holes_[i];
  for (const geo::Polygon& e : envelope_)
    if (e.size() >= 3 && polygon::get_polygon_signed_area(e) < 0.0)
      if (const double k = key_of(e, anchor_); k < best) best = k, nearest = &e;
  if (nearest)
    for (const Point& p : *nearest)
      half = std::max(half, std::max(std::fabs(p.x - anchor_.x), std::fabs(p.y - anchor_.y)) + 1.0);
  return half;
}

std::optional<ToolPose> FrontierSearch::window_passes() {
  double half = first_half();
  // A window over much of the frontier costs about what the whole clip does.
  const double span_area = (span_.x_max - span_.x_min) * (span_.y_max - span_.y_min);
  for (geo::Rect window = square(anchor_, half); half > 0.0 && area_of(window) < kWholeShare * span_area;) {
    TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_frontier::window_pass");
    std::uint8_t reached = 0;
    if (auto hit = walk_window(window, reached)) return hit;
    grow(window, half, reached, anchor_);
  }
  return std::nullopt;
}

// The envelope clipped to the box `wider`, made once per window and only
// when a region's clip is not remembered.
const Polygons& FrontierSearch::near_envelope(std::optional<Polygons>& cache, const geo::Rect& wider) const {
  if (!cache) {
    cache.emplace();
    for (std::size_t i = 0; i < envelope_.size(); ++i) {
      // A ring whose bounds lie beyond a side of the box clips to nothing;
      // beside a horizontal side the cut points are interpolated, so a
      // little room is left for their rounding.
      constexpr double kRoom = 1e-6;
      const geo::Rect& b = (*envelope_bounds_)[i];
      if (b.x_max < wider.x_min || b.x_min > wider.x_max || b.y_max < wider.y_min - kRoom ||
          b.y_min > wider.y_max + kRoom)
        continue;
      geo::Polygon c = part::crescent::clip_ring_to_box(envelope_[i], wider);
      if (c.size() >= 3) cache->push_back(std::move(c));
    }
  }
  return *cache;
}

Polygons FrontierSearch::window_pieces(const geo::Rect& window) {
  // The envelope a little wider, so that its own cut edges never meet the window's.
  const geo::Rect wider{window.x_min - 1.0, window.y_min - 1.0, window.x_max + 1.0, window.y_max + 1.0};
  std::optional<Polygons> near_cache;
  Polygons pieces;
  for (const geo::Polygon* f : regions_) {
    Polygons part = clip_of(*f, window, [&]() -> Polygons {
      const geo::Polygon c = part::crescent::clip_ring_to_box(*f, window);
      if (c.size() < 3 || near_envelope(near_cache, wider).empty()) return {};
      return polygon::get_polygons_group_intersection({c}, near_envelope(near_cache, wider));
    });
    pieces.insert(pieces.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return pieces;
}

// The rings of one window in the walk's order, walked while their order is
// known to be the whole set's; `reached` names the sides a cut walk came to.
std::optional<ToolPose> FrontierSearch::walk_window(const geo::Rect& window, std::uint8_t& reached) {
  const double inner = std::min({anchor_.x - window.x_min, window.x_max - anchor_.x, anchor_.y - window.y_min,
                                 window.y_max - anchor_.y});
  const Polygons pieces = window_pieces(window);
  std::vector<Keyed> order;
  order.reserve(holes_.size() + pieces.size());
  for (std::size_t i = 0; i < holes_.size(); ++i) order.push_back({hole_keys_[i], holes_[i], true});
  for (const geo::Polygon& p : pieces) order.push_back({key_of(p, anchor_), &p, !touches_side(p, window)});
  sort_by_key(order);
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
    WalkProbeOptions bounded = opts_;
    bounded.bound = &window;
    bounded.cut_short = &reached;
    auto hit = walk_and_probe(ctx_, Polygons{*k.ring}, tool_.radius, bounded, offset_and_probe);
    if (reached) break;
    if (hit) return hit;
  }
  return std::nullopt;
}

// A walk along a ring cut by the window that comes to the window's side
// makes the window longer on that side only: the order of the rings is
// known within the side nearest the anchor, and the walk goes on beyond.
// Otherwise the window grows on every side.
void FrontierSearch::grow(geo::Rect& window, double& half, std::uint8_t reached, Point anchor) {
  if (reached) {
    const double grow = half;
    if (reached & kSideXMin) window.x_min -= grow;
    if (reached & kSideXMax) window.x_max += grow;
    if (reached & kSideYMin) window.y_min -= grow;
    if (reached & kSideYMax) window.y_max += grow;
  } else {
    half *= kWindowGrowth;
    const geo::Rect s = square(anchor, half);
    window = {std::min(window.x_min, s.x_min), std::min(window.y_min, s.y_min), std::max(window.x_max, s.x_max),
              std::max(window.y_max, s.y_max)};
  }
}

// The whole frontier clipped, and walked less the rings the windows walked.
std::optional<ToolPose> FrontierSearch::whole_pass(std::uint8_t& detail) {
  // Timed apart from the window passes: the clip of the whole frontier and the walk after it.
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_frontier::whole_pass");
  Polygons rings;
  for (const geo::Polygon& f : frontier_) {
    if (f.size() < 3) continue;
    if (polygon::get_polygon_signed_area(f) >= 0.0) {
      Polygons part =
          clip_of(f, std::nullopt, [&] { return polygon::get_polygons_group_intersection({f}, envelope_); });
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
  if (walked_.empty()) return walk_and_probe(ctx_, rings, tool_.radius, opts_, offset_and_probe);
  // The whole set in the walk's order (the nearest first, equally near ones
  // as they come), less the rings already walked.
  std::vector<Keyed> order;
  order.reserve(rings.size());
  for (const geo::Polygon& r : rings) order.push_back({key_of(r, anchor_), &r, true});
  sort_by_key(order);
  for (const Keyed& k : order) {
    if (k.ring->size() < 3) continue;
    if (auto hit = walk(k.key, *k.ring)) return hit;
  }
  return std::nullopt;
}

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
  FrontierSearch search(ctx, tool, envelope, frontier);
  if (auto hit = search.window_passes()) return hit;
  return search.whole_pass(detail);
}

}  // namespace tolvik::ops::assembly::adaptive::resume_frontier
