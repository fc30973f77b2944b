// Read-only questions of the clearing assemblers; they fill caches only.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "geo/algo/engagement.hpp"
#include "geo/algo/offset.hpp"
#include "geo/algo/simplify.hpp"
#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/ring_grid.hpp"
#include "lib/prof.hpp"
#include "ops/part/cleared_area.hpp"
#include "ops/part/cleared_area_detail.hpp"
#include "ops/part/crescent.hpp"

namespace tolvik::ops::part::cleared_area {

namespace polygon = geo::shape::polygon;

namespace {

constexpr double kMinRingArea = 0.01;

double signed_area_sum(const Polygons& rings, double min_abs_area = 0.0) {
  double sum = 0.0;
  for (const Polygon& r : rings) {
    if (r.size() < 3) continue;
    const double a = polygon::get_polygon_signed_area(r);
    if (std::fabs(a) >= min_abs_area) sum += a;
  }
  return sum;
}

Polygons drop_small(Polygons rings) {
  std::erase_if(rings, [](const Polygon& r) {
    return r.size() < 3 || !(std::fabs(polygon::get_polygon_signed_area(r)) >= kMinRingArea);
  });
  return rings;
}

// The stock and its inset regions depend on the region and the distance
// alone, and a clearing run asks for the same few of them after every change
// of the fragments: a small memo keyed by exact value (boundary, islands and
// distance) answers the repeats. A NaN anywhere never matches and is computed.
template <class T>
class RegionMemo {
 public:
  template <class Compute>
  T get(const Polygon& boundary, const Polygons& islands, double distance, Compute&& compute) {
    {
      std::lock_guard lock(mutex_);
      for (Entry& e : entries_)
        if (e.valid && e.distance == distance && e.boundary == boundary && e.islands == islands) {
          e.stamp = ++clock_;
          return e.result;
        }
    }
    T result = compute();
    std::lock_guard lock(mutex_);
    Entry* slot = &entries_[0];
    for (Entry& e : entries_)
      if (!e.valid || e.stamp < slot->stamp) slot = &e;
    *slot = Entry{boundary, islands, distance, result, ++clock_, true};
    return result;
  }

 private:
  struct Entry {
    Polygon boundary;
    Polygons islands;
    double distance = 0.0;
    T result;
    std::uint64_t stamp = 0;
    bool valid = false;
  };
  std::mutex mutex_;
  std::array<Entry, 4> entries_;
  std::uint64_t clock_ = 0;
};

Polygons inset_region(const StockRegion& region, double distance) {
  return inset_region_with_area(region.boundary, region.islands, distance).first;
}

bool same_stock(const FrontierCache& c, const StockRegion& region) {
  return detail::same_ring(c.boundary, region.boundary) && detail::same_rings(c.islands, region.islands);
}

// What the frontier cache holds for one question: the answer itself, or the
// clip of this generation, and the last generation's clipped rings with their
// simplification at this tolerance (to take over the rings clipped alike).
struct FrontierKnown {
  std::shared_ptr<const Polygons> answer;
  std::shared_ptr<const Polygons> clipped;
  std::shared_ptr<const Polygons> before;
  FrontierSimplified earlier;
};

FrontierKnown frontier_known(const FrontierCache& c, const StockRegion& region, std::uint64_t g,
                             double simplify_tol) {
  FrontierKnown out;
  if (!(c.valid && same_stock(c, region))) return out;
  const bool now = c.generation == g;
  if (now)
    for (const FrontierSimplified& f : c.simplified)
      if (f.rings && f.tol == simplify_tol) {
        out.answer = f.rings;
        return out;
      }
  if (now) out.clipped = c.clipped;
  // The generation before this one: the cache's own, or the one it keeps.
  for (const FrontierSimplified& f : now ? c.simplified_before : c.simplified)
    if (f.rings && f.tol == simplify_tol) {
      out.earlier = f;
      out.before = now ? c.clipped_before : c.clipped;
    }
  return out;
}

// The simplification an earlier generation made of a ring clipped alike.
// Most rings keep their place from one generation to the next; the others
// are found by size and first vertex (its bits), in an index sorted when
// the first ring is not met at its own place.
class EarlierRings {
 public:
  EarlierRings(const std::shared_ptr<const Polygons>& before, const FrontierSimplified& earlier)
      : before_(before), earlier_(earlier) {}

  std::optional<std::int32_t> of(std::size_t i, const Polygon& ring) {
    if (!before_) return std::nullopt;
    if (i < before_->size() && detail::same_ring((*before_)[i], ring)) return earlier_.of[i];
    if (ring.empty()) return std::nullopt;
    if (known_.empty()) {
      known_.reserve(before_->size());
      for (std::size_t j = 0; j < before_->size(); ++j) known_.push_back(key_of((*before_)[j], j));
      std::sort(known_.begin(), known_.end());
    }
    const Key k = key_of(ring, 0);
    for (auto it = std::lower_bound(known_.begin(), known_.end(), k);
         it != known_.end() && std::get<0>(*it) == std::get<0>(k) && std::get<1>(*it) == std::get<1>(k) &&
         std::get<2>(*it) == std::get<2>(k);
         ++it)
      if (detail::same_ring((*before_)[std::get<3>(*it)], ring)) return earlier_.of[std::get<3>(*it)];
    return std::nullopt;
  }

 private:
  using Key = std::tuple<std::size_t, std::uint64_t, std::uint64_t, std::size_t>;
  static Key key_of(const Polygon& r, std::size_t j) {
    return r.empty() ? Key{0, 0, 0, j} : Key{r.size(), std::bit_cast<std::uint64_t>(r[0].x),
                                             std::bit_cast<std::uint64_t>(r[0].y), j};
  }
  const std::shared_ptr<const Polygons>& before_;
  const FrontierSimplified& earlier_;
  std::vector<Key> known_;
};

// Each clipped ring simplified, or its earlier simplification taken over;
// rings too small after it are dropped (marked -1).
FrontierSimplified simplify_frontier(const Polygons& clipped, double simplify_tol, const FrontierKnown& known) {
  EarlierRings earlier(known.before, known.earlier);
  FrontierSimplified made;
  made.tol = simplify_tol;
  made.of.reserve(clipped.size());
  Polygons out;
  for (std::size_t i = 0; i < clipped.size(); ++i) {
    const Polygon& ring = clipped[i];
    if (const std::optional<std::int32_t> k = earlier.of(i, ring)) {
      made.of.push_back(*k < 0 ? -1 : static_cast<std::int32_t>(out.size()));
      if (*k >= 0) out.push_back((*known.earlier.rings)[static_cast<std::size_t>(*k)]);
      continue;
    }
    Polygon simple = geo::algo::simplify_polyline(ring, simplify_tol);
    if (simple.size() >= 3 && std::fabs(polygon::get_polygon_signed_area(simple)) >= kMinRingArea) {
      made.of.push_back(static_cast<std::int32_t>(out.size()));
      out.push_back(std::move(simple));
    } else {
      made.of.push_back(-1);
    }
  }
  made.rings = std::make_shared<const Polygons>(std::move(out));
  return made;
}

// Keeps a simplification in the cache: beside the others of the same clip,
// or as a new generation (the cache's own becoming the one before, when it
// is the last one of the same stock).
void keep_frontier(FrontierCache& c, bool fresh, std::uint64_t g, const StockRegion& region,
                   std::shared_ptr<const Polygons> clipped, FrontierSimplified made) {
  const double simplify_tol = made.tol;
  if (!fresh && c.valid && c.generation == g && c.clipped == clipped) {
    // Another tolerance of the same clip: the latest two are kept.
    if (c.simplified[0].tol != simplify_tol || !c.simplified[0].rings) c.simplified[1] = std::move(c.simplified[0]);
    c.simplified[0] = std::move(made);
    return;
  }
  const bool last = c.valid && c.generation != g && same_stock(c, region);
  FrontierCache next{g, region.boundary, region.islands, std::move(clipped), {std::move(made), FrontierSimplified{}},
                     nullptr, {}, true};
  if (last) {
    next.clipped_before = std::move(c.clipped);
    next.simplified_before = std::move(c.simplified);
  }
  c = std::move(next);
}

}  // namespace

std::pair<Polygons, double> inset_region_with_area(const Polygon& boundary, const Polygons& islands,
                                                   double distance) {
  static RegionMemo<std::pair<Polygons, double>> memo;
  return memo.get(boundary, islands, distance,
                  [&] { return geo::algo::offset::compute_inset_region(boundary, islands, distance); });
}

const Polygons& ClearedArea::union_locked() const {
  UnionCache& uc = union_cache.value;
  if (!uc.united) {
    uc.united = polygon::get_polygons_union(fragments);
    uc.pending.clear();
  } else if (!uc.pending.empty()) {
    Polygons all = std::move(*uc.united);
    all.insert(all.end(), std::make_move_iterator(uc.pending.begin()), std::make_move_iterator(uc.pending.end()));
    uc.pending.clear();
    uc.united = polygon::get_polygons_union(all);
  }
  return *uc.united;
}

const Polygons& ClearedArea::union_or_fragments_locked() const {
  return union_cache.value.united ? union_locked() : fragments;
}

Polygons ClearedArea::stock(const StockRegion& region) const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::stock");
  if (region.boundary.size() < 3) return {};
  if (region.islands.empty()) return {region.boundary};
  return *stock_shared(region);
}

std::shared_ptr<const Polygons> ClearedArea::stock_shared(const StockRegion& region) const {
  if (region.boundary.size() < 3) return std::make_shared<const Polygons>();
  if (region.islands.empty()) return std::make_shared<const Polygons>(Polygons{region.boundary});
  static RegionMemo<std::shared_ptr<const Polygons>> memo;
  return memo.get(region.boundary, region.islands, 0.0, [&] {
    return std::make_shared<const Polygons>(polygon::get_polygons_group_difference({region.boundary}, region.islands));
  });
}

Polygons ClearedArea::union_within_stock(const StockRegion& region) const {
  Polygons united;
  {
    std::lock_guard lock(union_cache.mutex);
    united = union_locked();
  }
  const std::shared_ptr<const Polygons> s = stock_shared(region);
  return s->empty() ? united : polygon::get_polygons_group_intersection(united, *s);
}

Polygons ClearedArea::clipped_union(const StockRegion& region) const {
  if (is_union_within_stock(region)) {
    if (dirty_.empty()) return fragments;
    // Only the windows spliced since the last compaction may reach past the
    // stock: a copy of the record with just those clipped to it.
    ClearedArea copy(*this);
    copy.clean_ = true;
    copy.splice_stock_ = splice_stock_;
    bool ok = true;
    geo::Rect window;
    for (const geo::Rect& d : dirty_) ok = ok && copy.splice({}, d, &region, 0.0, window);
    if (ok) return std::move(copy.fragments);
  }
  return union_within_stock(region);
}

Polygons ClearedArea::frontier(const StockRegion& region, double simplify_tol) const {
  return *frontier_shared(region, simplify_tol);
}

std::shared_ptr<const Polygons> ClearedArea::frontier_shared(const StockRegion& region, double simplify_tol) const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::frontier");
  const std::uint64_t g = generation.load();
  FrontierKnown known;
  {
    std::lock_guard lock(frontier_cache.mutex);
    known = frontier_known(frontier_cache.value, region, g, simplify_tol);
  }
  if (known.answer) return known.answer;
  // A record that compaction left as its own union within this stock is
  // its clipped union: the whole-record booleans would only copy it.
  const bool fresh = !known.clipped;
  std::shared_ptr<const Polygons> clipped =
      fresh ? std::make_shared<const Polygons>(clipped_union(region)) : known.clipped;
  FrontierSimplified made = simplify_frontier(*clipped, simplify_tol, known);
  std::shared_ptr<const Polygons> result = made.rings;
  std::lock_guard lock(frontier_cache.mutex);
  keep_frontier(frontier_cache.value, fresh, g, region, std::move(clipped), std::move(made));
  return result;
}

Polygons ClearedArea::envelope(const StockRegion& region, double tool_radius) const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::envelope");
  {
    std::lock_guard lock(envelope_cache.mutex);
    if (envelope_cache.value) return *envelope_cache.value;
  }
  return inset_region(region, tool_radius);
}

void ClearedArea::set_envelope_cache(Polygons env) {
  std::lock_guard lock(envelope_cache.mutex);
  envelope_cache.value = std::move(env);
}

Polygons ClearedArea::bites(const StockRegion& region, double step_over, double tool_radius,
                            double simplify_tol) const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::bites");
  const Polygons f = frontier(region, simplify_tol);
  if (f.empty()) return {};
  Polygons grown;
  for (const Polygon& ring : f)
    for (Polygon& g : polygon::offset_polygon(ring, polygon::JoinStyle::Round, step_over)) grown.push_back(std::move(g));
  if (grown.empty()) return {};
  Polygons diff;
  {
    std::lock_guard lock(union_cache.mutex);
    diff = polygon::get_polygons_group_difference(grown, union_or_fragments_locked());
  }
  return polygon::get_polygons_group_intersection(diff, envelope(region, tool_radius));
}

Polygons ClearedArea::remaining(const StockRegion& region) const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::remaining");
  Polygons s = stock(region);
  if (fragments.empty()) return s;
  if (s.empty()) return {};
  return drop_small(polygon::get_polygons_group_difference(s, fragments));
}

double ClearedArea::remaining_area(const StockRegion& region) const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::remaining_area");
  std::lock_guard lock(remaining_area_cache.mutex);
  if (remaining_area_cache.value) return *remaining_area_cache.value;
  // The tiles of this very region hold the stock's area already.
  if (double from_tiles = 0.0; remaining_from_tiles_locked(region, from_tiles)) {
    remaining_area_cache.value = from_tiles;
    return from_tiles;
  }
  const std::shared_ptr<const Polygons> kept = stock_shared(region);
  const Polygons& s = *kept;
  double result = 0.0;
  if (!s.empty()) {
    result = signed_area_sum(s);
    if (!fragments.empty()) result -= cleared_in_stock_locked(region, s);
    result = std::max(result, 0.0);
  }
  remaining_area_cache.value = result;
  return result;
}

double ClearedArea::actionable_remaining(const StockRegion& region, double inset_distance) const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::actionable_remaining");
  const std::uint64_t g = generation.load();
  {
    std::lock_guard lock(actionable_cache.mutex);
    const auto& e = actionable_cache.value;
    if (e && e->generation == g && std::fabs(e->inset_distance - inset_distance) < 1e-9) return e->value;
  }
  std::optional<Polygons> stored;
  {
    std::lock_guard lock(envelope_cache.mutex);
    stored = envelope_cache.value;
  }
  const Polygons zone = stored ? std::move(*stored) : inset_region(region, inset_distance);
  double value = 0.0;
  if (!zone.empty()) {
    if (fragments.empty()) {
      value = signed_area_sum(zone);
    } else {
      std::lock_guard lock(union_cache.mutex);
      value = signed_area_sum(polygon::get_polygons_group_difference(zone, union_locked()), kMinRingArea);
    }
  }
  value = std::max(value, 0.0);
  std::lock_guard lock(actionable_cache.mutex);
  actionable_cache.value = ActionableCacheEntry{inset_distance, g, value};
  return value;
}

std::vector<const Polygon*> ClearedArea::query_window(double x_min, double y_min, double x_max,
                                                      double y_max) const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::query_window");
  std::vector<const Polygon*> out;
  for (std::size_t i : grid.query({x_min, y_min, x_max, y_max}))
    if (i < fragments.size()) out.push_back(&fragments[i]);
  return out;
}

double ClearedArea::get_angular_engagement(Point center, double radius) const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::get_angular_engagement");
  Polygons near;
  for (const Polygon* r : query_window(center.x - radius, center.y - radius, center.x + radius, center.y + radius))
    near.push_back(*r);
  return geo::algo::engagement::get_angular_engagement(near, center, radius);
}

std::shared_ptr<const polygon::SignedBoundaryDistance> ClearedArea::distance_index() const {
  std::lock_guard lock(distance_cache.mutex);
  if (!distance_cache.value) distance_cache.value = std::make_shared<const polygon::SignedBoundaryDistance>(fragments);
  return distance_cache.value;
}

double ClearedArea::signed_distance(Point p) const { return (*distance_index())(p); }

std::vector<Engagement> ClearedArea::path_engagement(const std::vector<Point>& path, double radius) const {
  std::vector<Engagement> out;
  out.reserve(path.size());
  for (const Point& p : path)
    out.push_back(geo::algo::engagement::compute_engagement(polygon::get_signed_boundary_distance(fragments, p.x, p.y),
                                                            radius));
  return out;
}

std::shared_ptr<const NearbyCache> ClearedArea::nearby(Point c1, double radius) const {
  std::shared_ptr<const NearbyCache> near;
  std::shared_ptr<const std::vector<crescent::RingBlocks>> blocks;
  {
    std::lock_guard lock(nearby_cache.mutex);
    NearbyCaches& caches = nearby_cache.value;
    for (std::size_t k = 0; k < caches.size(); ++k)
      if (caches[k]->center == c1 && caches[k]->radius == radius) {
        near = caches[k];
        std::rotate(caches.begin(), caches.begin() + static_cast<std::ptrdiff_t>(k),
                    caches.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        break;
      }
    if (!caches.empty()) blocks = caches.front()->blocks;
  }
  if (!near) {
    auto fresh = std::make_shared<NearbyCache>();
    fresh->center = c1;
    fresh->radius = radius;
    // Every step asks a new c1 of the same fragments: their long rings are
    // indexed once and then clipped by blocks instead of vertex by vertex.
    if (!blocks || blocks->size() != fragments.size()) {
      auto made = std::make_shared<std::vector<crescent::RingBlocks>>();
      made->reserve(fragments.size());
      for (const Polygon& f : fragments) made->push_back(crescent::index_ring_blocks(f));
      blocks = std::move(made);
    }
    fresh->blocks = blocks;
    // The steering search asks many c2 within reach of one c1: the fragments
    // clipped to a box holding every such disk answer those calls exactly and
    // spare the crescent the full length of long rings.
    const double half = 3.0 * radius + 1e-6 + 2e-3 * radius;
    const geo::Rect reach{c1.x - half, c1.y - half, c1.x + half, c1.y + half};
    for (const Polygon* r : query_window(c1.x - radius, c1.y - radius, c1.x + radius, c1.y + radius)) {
      if (r->size() < 3) continue;
      const std::size_t k = static_cast<std::size_t>(r - fragments.data());
      Polygon clipped = crescent::clip_ring_to_box(*r, (*blocks)[k], reach);
      if (clipped.size() < 3) continue;
      fresh->clipped.push_back(std::move(clipped));
      // Long rings have their shoelace sum in their blocks.
      const double twice = (*blocks)[k].boxes.empty() ? 2.0 * polygon::get_polygon_signed_area(*r)
                                                      : (*blocks)[k].twice_area;
      fresh->ccw.push_back(twice > 0.0 ? 1 : 0);
    }
    near = fresh;
    std::lock_guard lock(nearby_cache.mutex);
    NearbyCaches& caches = nearby_cache.value;
    // A cache filled for other fragments (a copy's, before a change) is dropped whole.
    if (!caches.empty() && caches.front()->blocks != fresh->blocks) caches.clear();
    caches.insert(caches.begin(), std::move(fresh));
    if (caches.size() > kNearbySlots) caches.pop_back();
  }
  return near;
}

double ClearedArea::signed_distance_near(Point p, double radius) const {
  // The nearby clip holds, within radius of p, every fragment edge and the
  // winding of every fragment (the box clip keeps the region inside it);
  // its own edges on the box lie farther. Inside a ring counter-clockwise
  // and in no clockwise one is inside, as get_signed_boundary_distance reads it.
  const std::shared_ptr<const NearbyCache> near = nearby(p, radius);
  bool in_ccw = false, in_cw = false;
  double d = std::numeric_limits<double>::max();
  for (std::size_t k = 0; k < near->clipped.size(); ++k) {
    const Polygon& ring = near->clipped[k];
    if (polygon::is_point_in_polygon(ring, p.x, p.y)) (near->ccw[k] ? in_ccw : in_cw) = true;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i)
      d = std::min(d, geo::shape::line::point_segment_distance(p, ring[i], ring[i + 1 < n ? i + 1 : 0]));
  }
  return in_ccw && !in_cw ? -d : d;
}

std::pair<double, double> ClearedArea::cut_area_split(Point c1, Point c2, double radius) const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::cut_area_split");
  {
    std::lock_guard lock(sweep_cache.mutex);
    SweepCache& sc = sweep_cache.value;
    for (SweepCacheSlot& slot : sc.slots) {
      if (slot.valid && slot.c1 == c1 && slot.c2 == c2 && std::fabs(slot.radius - radius) < 1e-12) {
        slot.stamp = sc.clock++;
        return {slot.total, slot.left};
      }
    }
  }
  const std::shared_ptr<const NearbyCache> near = nearby(c1, radius);
  std::pair<double, double> answer;
  if (geo::distance(c1, c2) <= 2.0 * radius) {
    answer = crescent::cut_area(c1, c2, radius, near->clipped, {});
  } else {
    // A step beyond the clipped box (rare): the same fragments, whole.
    Polygons whole;
    for (const Polygon* r : query_window(c1.x - radius, c1.y - radius, c1.x + radius, c1.y + radius))
      whole.push_back(*r);
    answer = crescent::cut_area(c1, c2, radius, whole, {});
  }
  const auto [total, left] = answer;
  {
    std::lock_guard lock(sweep_cache.mutex);
    SweepCache& sc = sweep_cache.value;
    SweepCacheSlot* target = nullptr;
    for (SweepCacheSlot& slot : sc.slots)
      if (!slot.valid) {
        target = &slot;
        break;
      }
    if (!target) {
      target = &sc.slots[0];
      for (SweepCacheSlot& slot : sc.slots)
        if (slot.stamp < target->stamp) target = &slot;
    }
    *target = SweepCacheSlot{c1, c2, radius, total, left, sc.clock++, true};
  }
  return {total, left};
}

double ClearedArea::cut_area(Point c1, Point c2, double radius) const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::cut_area");
  return cut_area_split(c1, c2, radius).first;
}

double ClearedArea::total_area() const {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::total_area");
  // The generation changes only under exclusive access, so readers that race
  // here compute the same value.
  const std::uint64_t g = generation.load(std::memory_order_acquire);
  if (total_generation_.load(std::memory_order_acquire) == g) return total_value_.load(std::memory_order_relaxed);
  const double value = std::max(signed_area_sum(fragments), 0.0);
  total_value_.store(value, std::memory_order_relaxed);
  total_generation_.store(g, std::memory_order_release);
  return value;
}

}  // namespace tolvik::ops::part::cleared_area
