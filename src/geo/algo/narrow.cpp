#include "geo/algo/narrow.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <utility>

#include "geo/algo/box_rtree.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo::narrow {

namespace {

namespace polygon = shape::polygon;

struct EdgeEntry {
  Point mid;
  Point a;
  Point b;
  std::size_t ring;
  std::size_t index;
};

void require_finite(const Polygon& ring) {
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point p = ring[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      char buf[128];
      std::snprintf(buf, sizeof buf, "polygon coordinates must be finite, got (%g, %g) at point %zu", p.x, p.y, i);
      throw lib::ValueError(buf);
    }
  }
}

// The vertex count resample_polygon gives the ring, counted before any of it
// is built so that the total can be refused first.
double resampled_count(const Polygon& ring, double spacing) {
  double total = 0.0;
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double len = distance(ring[i], ring[(i + 1) % n]);
    total += len < 1e-12 ? 1.0 : std::ceil(len / spacing);
  }
  return total;
}

// The union of many small pieces along a passage, taken pairwise level by level
// between neighbours in the list, each level's rings without their straight-
// through vertices. One union of all of them, or a ring that keeps every piece's
// corner along a straight wall, costs a sweep time quadratic in the passage's
// length (all pieces of a straight passage meet the sweep line at once).
Polygons unite_in_tree(Polygons pieces) {
  // Positive rings only, so that a hole left by one level is filled by an overlapping piece of the next.
  for (Polygon& ring : pieces)
    if (polygon::get_polygon_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
  return polygon::get_polygons_union_outline(polygon::get_polygons_union_pairwise(std::move(pieces), true));
}

}  // namespace

UnionFind::UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), std::size_t{0}); }

std::size_t UnionFind::find(std::size_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

void UnionFind::unite(std::size_t a, std::size_t b) {
  const std::size_t ra = find(a);
  const std::size_t rb = find(b);
  if (ra != rb) parent[ra] = rb;
}

namespace {

// Resampling spacing: a quarter of the width, within these bounds.
constexpr double kSpacingPerWidth = 0.25;
constexpr double kMinSpacing = 0.1;
constexpr double kMaxSpacing = 5.0;
// Two edges face each other when the squared cosine of their angle is at least this (about 80 degrees apart at most).
constexpr double kFacingCos2 = 0.03;
// On one ring the partner must lie across, not along: the squared cosine between the edge and the offset to the
// partner at most this (60 degrees off the perpendicular).
constexpr double kAcrossCos2 = 0.25;
// Lengths and crossings below these count as none.
constexpr double kTinyLength = 1e-12;
constexpr double kParallelCross = 1e-9;
// Pairs whose centres lie within this fraction of the width join one passage.
constexpr double kGroupReach = 0.5;
// Passages are cleaned of vertices closer than this.
constexpr double kCleanTolerance = 0.01;

// The refusals the caller reads as a message; invalid numbers raise instead.
std::optional<std::string> refusal(const Polygon& polygon, const Polygons& holes, double max_width) {
  if (polygon.size() < 3) return "polygon must have at least 3 vertices";
  if (max_width <= 0.0) return "max_width must be positive";
  // NaN would leave the spacing undefined and infinity would pair every edge with every other.
  lib::require_positive(max_width, "max_width");
  require_finite(polygon);
  for (const Polygon& h : holes) require_finite(h);
  return std::nullopt;
}

// One search: resample the rings, pair each edge with its nearest facing edge, group neighbouring pairs along the
// rings, merge each group's quadrilaterals and clip them to the pocket.
class NarrowPassageSearch {
 public:
  NarrowPassageSearch(const Polygon& polygon, const Polygons& holes, double max_width)
      : polygon_(polygon), holes_(holes), w_(max_width), w2_(max_width * max_width) {}

  Polygons run() {
    resample_rings();
    collect_edges();
    pair_edges();
    if (pairs_.empty()) return {};
    drop_duplicate_pairs();
    const Polygons merged = merge_groups(group_pairs());
    if (merged.empty()) return {};
    return clip_to_pocket(merged);
  }

 private:
  struct Pair {
    Point lo_a, lo_b;
    Point hi_a, hi_b;
    std::size_t lo_edge, hi_edge;
    std::size_t lo_ring, hi_ring;
    std::size_t lo_index, hi_index;
  };

  void resample_rings() {
    rings_.reserve(holes_.size() + 1);
    rings_.push_back(polygon_);
    rings_.insert(rings_.end(), holes_.begin(), holes_.end());
    const double s = std::min(kMaxSpacing, std::max(kMinSpacing, kSpacingPerWidth * w_));
    total_ = 0.0;
    for (const Polygon& r : rings_) total_ += resampled_count(r, s);
    lib::require_count_at_most(total_, kMaxNarrowEdges, "narrow-passage edge count");
    for (Polygon& r : rings_) r = polygon::resample_polygon(r, s);
  }

  void collect_edges() {
    edges_.reserve(static_cast<std::size_t>(total_));
    for (std::size_t ri = 0; ri < rings_.size(); ++ri) {
      const Polygon& r = rings_[ri];
      const std::size_t n = r.size();
      for (std::size_t i = 0; i < n; ++i) {
        const Point a = r[i];
        const Point b = r[(i + 1) % n];
        edges_.push_back({(a + b) * 0.5, a, b, ri, i});
      }
    }
  }

  // Whether e2 may pair with e1: not e1 or a neighbour, not across one hole, facing it, and across it on one ring.
  bool candidate(const EdgeEntry& e1, const EdgeEntry& e2) const {
    const Point d1 = e1.b - e1.a;
    const Point d2 = e2.b - e2.a;
    const bool same_ring = e1.ring == e2.ring;
    if (same_ring) {
      const std::size_t n = rings_[e1.ring].size();
      const std::size_t prev = (e1.index + n - 1) % n;
      const std::size_t next = (e1.index + 1) % n;
      if (e2.index == e1.index || e2.index == prev || e2.index == next) return false;
      // Two sides of one hole never enclose material between them.
      if (e1.ring != 0) return false;
    }
    const double c = dot(d1, d2);
    if (kFacingCos2 * dot(d1, d1) * dot(d2, d2) > c * c) return false;
    if (same_ring) {
      const Point delta = e2.mid - e1.mid;
      const double along = dot(d1, delta);
      if (along * along > kAcrossCos2 * dot(delta, delta) * dot(d1, d1)) return false;
    }
    return true;
  }

  // The nearest candidate partner of edge p1 within the width, or edges_.size(); of equally near ones the first
  // in edge order (the index returns them in that order).
  std::size_t nearest_partner(std::size_t p1, const BoxRTree& tree) {
    const EdgeEntry& e1 = edges_[p1];
    tree.query({e1.mid.x - w_, e1.mid.y - w_, e1.mid.x + w_, e1.mid.y + w_}, found_);
    double best = w2_;
    std::size_t best_pos = edges_.size();
    for (std::size_t p2 : found_) {
      const EdgeEntry& e2 = edges_[p2];
      if (!candidate(e1, e2)) continue;
      const Point delta = e2.mid - e1.mid;
      const double dd = dot(delta, delta);
      if (dd < best) {
        best = dd;
        best_pos = p2;
      }
    }
    return best_pos;
  }

  // Material lies between the two edges: their midpoint is in the polygon and in no hole.
  bool encloses_material(const EdgeEntry& e1, const EdgeEntry& e2) const {
    const Point centre = (e1.mid + e2.mid) * 0.5;
    if (!polygon::is_point_in_polygon(polygon_, centre.x, centre.y)) return false;
    for (const Polygon& h : holes_)
      if (polygon::is_point_in_polygon(h, centre.x, centre.y)) return false;
    return true;
  }

  // Two outer-ring edges that both reach the crossing of their lines: one corner, not a passage.
  bool is_corner(const EdgeEntry& e1, const EdgeEntry& e2) const {
    if (e1.ring != 0 || e2.ring != 0) return false;
    const Point d1 = e1.b - e1.a;
    const Point d2 = e2.b - e2.a;
    const double l = length(d1) * length(d2);
    const double cr = cross(d1, d2);
    if (!(l > kTinyLength && std::abs(cr) > kParallelCross * l)) return false;
    const double t = cross(e2.a - e1.a, d2) / cr;
    const Point x = e1.a + d1 * t;
    const Point r1 = x - e1.mid;
    const Point r2 = x - e2.mid;
    return dot(r1, r1) < w2_ && dot(r2, r2) < w2_;
  }

  void pair_edges() {
    std::vector<Rect> mids;
    mids.reserve(edges_.size());
    for (const EdgeEntry& e : edges_) mids.push_back({e.mid.x, e.mid.y, e.mid.x, e.mid.y});
    const BoxRTree tree(mids);
    for (std::size_t p1 = 0; p1 < edges_.size(); ++p1) {
      const std::size_t best_pos = nearest_partner(p1, tree);
      if (best_pos == edges_.size()) continue;
      const EdgeEntry& e1 = edges_[p1];
      const EdgeEntry& e2 = edges_[best_pos];
      if (!encloses_material(e1, e2) || is_corner(e1, e2)) continue;
      const bool e1_lower = e1.ring < e2.ring || (e1.ring == e2.ring && e1.index <= e2.index);
      const EdgeEntry& lo = e1_lower ? e1 : e2;
      const EdgeEntry& hi = e1_lower ? e2 : e1;
      const std::size_t lo_pos = e1_lower ? p1 : best_pos;
      const std::size_t hi_pos = e1_lower ? best_pos : p1;
      pairs_.push_back({lo.a, lo.b, hi.a, hi.b, lo_pos, hi_pos, lo.ring, hi.ring, lo.index, hi.index});
    }
  }

  void drop_duplicate_pairs() {
    std::stable_sort(pairs_.begin(), pairs_.end(), [](const Pair& a, const Pair& b) {
      return a.lo_edge != b.lo_edge ? a.lo_edge < b.lo_edge : a.hi_edge < b.hi_edge;
    });
    const auto same = [](const Pair& a, const Pair& b) { return a.lo_edge == b.lo_edge && a.hi_edge == b.hi_edge; };
    pairs_.erase(std::unique(pairs_.begin(), pairs_.end(), same), pairs_.end());
  }

  // Pairs joined along each ring where they hold neighbouring edges and lie close; by root, in root order.
  std::map<std::size_t, std::vector<std::size_t>> group_pairs() const {
    std::vector<Point> centres;
    centres.reserve(pairs_.size());
    for (const Pair& p : pairs_) centres.push_back((p.lo_a + p.lo_b + p.hi_a + p.hi_b) * 0.25);
    UnionFind sets(pairs_.size());
    const double limit = (kGroupReach * w_) * (kGroupReach * w_);
    auto close = [&](std::size_t a, std::size_t b) {
      const Point d = centres[a] - centres[b];
      return dot(d, d) <= limit;
    };
    std::vector<std::pair<std::size_t, std::size_t>> walk;
    for (std::size_t r = 0; r < rings_.size(); ++r) {
      walk.clear();
      for (std::size_t k = 0; k < pairs_.size(); ++k) {
        if (pairs_[k].lo_ring == r) walk.push_back({pairs_[k].lo_index, k});
        if (pairs_[k].hi_ring == r) walk.push_back({pairs_[k].hi_index, k});
      }
      if (walk.size() < 2) continue;
      std::stable_sort(walk.begin(), walk.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t j = 1; j < walk.size(); ++j) {
        if (walk[j].first - walk[j - 1].first <= 1 && close(walk[j - 1].second, walk[j].second))
          sets.unite(walk[j - 1].second, walk[j].second);
      }
      const std::size_t n = rings_[r].size();
      if (walk.front().first + n - walk.back().first < 2 && close(walk.front().second, walk.back().second))
        sets.unite(walk.front().second, walk.back().second);
    }
    std::map<std::size_t, std::vector<std::size_t>> groups;
    for (std::size_t k = 0; k < pairs_.size(); ++k) groups[sets.find(k)].push_back(k);
    return groups;
  }

  Polygons merge_groups(const std::map<std::size_t, std::vector<std::size_t>>& groups) const {
    Polygons merged;
    for (const auto& [root, members] : groups) {
      Polygons hulls;
      hulls.reserve(members.size());
      for (std::size_t k : members) {
        const Pair& p = pairs_[k];
        Polygon hull = polygon::get_polygon_convex_hull({p.lo_a, p.lo_b, p.hi_a, p.hi_b});
        if (hull.size() >= 3) hulls.push_back(std::move(hull));
      }
      if (hulls.empty()) continue;
      for (Polygon& ring : unite_in_tree(std::move(hulls)))
        if (ring.size() >= 3) merged.push_back(std::move(ring));
    }
    return merged;
  }

  Polygons clip_to_pocket(const Polygons& merged) const {
    const Polygons pocket = holes_.empty() ? Polygons{polygon_} : polygon::get_polygons_group_difference({polygon_}, holes_);
    Polygons out;
    for (const Polygon& m : merged) {
      for (const Polygon& ring : polygon::get_polygons_group_intersection({m}, pocket)) {
        if (ring.size() < 3) continue;
        if (auto cleaned = polygon::clean_polygon(ring, kCleanTolerance)) out.push_back(std::move(*cleaned));
      }
    }
    return out;
  }

  const Polygon& polygon_;
  const Polygons& holes_;
  const double w_;
  const double w2_;
  Polygons rings_;
  double total_ = 0.0;
  std::vector<EdgeEntry> edges_;
  std::vector<std::size_t> found_;
  std::vector<Pair> pairs_;
};

}  // namespace

std::variant<Polygons, std::string> find_narrow_passages(const Polygon& polygon, const Polygons& holes,
                                                         double max_width) {
  if (auto message = refusal(polygon, holes, max_width)) return *message;
  return NarrowPassageSearch(polygon, holes, max_width).run();
}

}  // namespace tolvik::geo::algo::narrow
