#include "geo/algo/narrow.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <utility>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo::narrow {

namespace {

namespace P = shape::polygon;

struct EdgeEntry {
  Point mid;
  Point a;
  Point b;
  std::size_t ring;
  std::size_t index;
};

// Static R-tree over points, bulk-loaded by sort-tile-recursive packing.
// Every node's children are a contiguous run of the level below.
class PointTree {
 public:
  explicit PointTree(const std::vector<Point>& points) : points_(points) {
    const std::size_t n = points_.size();
    if (n == 0) return;
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    str_order(order, [&](std::size_t i) { return points_[i]; });
    ids_ = order;
    std::vector<Node> level;
    for (std::size_t first = 0; first < n; first += kFan) {
      const std::size_t count = std::min(kFan, n - first);
      Node node{empty_box(), first, count};
      for (std::size_t k = first; k < first + count; ++k) extend(node.box, points_[ids_[k]]);
      level.push_back(node);
    }
    levels_.push_back(std::move(level));
    while (levels_.back().size() > 1) {
      std::vector<Node>& below = levels_.back();
      std::vector<std::size_t> perm(below.size());
      std::iota(perm.begin(), perm.end(), std::size_t{0});
      str_order(perm, [&](std::size_t i) { return centre(below[i].box); });
      std::vector<Node> sorted;
      sorted.reserve(below.size());
      for (std::size_t i : perm) sorted.push_back(below[i]);
      below = std::move(sorted);
      std::vector<Node> up;
      for (std::size_t first = 0; first < below.size(); first += kFan) {
        const std::size_t count = std::min(kFan, below.size() - first);
        Node node{empty_box(), first, count};
        for (std::size_t k = first; k < first + count; ++k) merge(node.box, below[k].box);
        up.push_back(node);
      }
      levels_.push_back(std::move(up));
    }
  }

  // Every point inside the closed box, as its index in the input list.
  void query(const Rect& box, std::vector<std::size_t>& out) const {
    out.clear();
    if (levels_.empty()) return;
    stack_.clear();
    stack_.push_back({levels_.size() - 1, 0});
    while (!stack_.empty()) {
      const auto [lv, i] = stack_.back();
      stack_.pop_back();
      const Node& node = levels_[lv][i];
      if (!overlaps(node.box, box)) continue;
      for (std::size_t k = node.first; k < node.first + node.count; ++k) {
        if (lv == 0) {
          const Point& p = points_[ids_[k]];
          if (p.x >= box.x_min && p.x <= box.x_max && p.y >= box.y_min && p.y <= box.y_max) out.push_back(ids_[k]);
        } else {
          stack_.push_back({lv - 1, k});
        }
      }
    }
  }

 private:
  static constexpr std::size_t kFan = 16;
  struct Node {
    Rect box;
    std::size_t first;
    std::size_t count;
  };

  static Rect empty_box() { return {INFINITY, INFINITY, -INFINITY, -INFINITY}; }
  static void extend(Rect& r, Point p) {
    r.x_min = std::min(r.x_min, p.x);
    r.y_min = std::min(r.y_min, p.y);
    r.x_max = std::max(r.x_max, p.x);
    r.y_max = std::max(r.y_max, p.y);
  }
  static void merge(Rect& r, const Rect& o) {
    extend(r, {o.x_min, o.y_min});
    extend(r, {o.x_max, o.y_max});
  }
  static Point centre(const Rect& r) { return {(r.x_min + r.x_max) * 0.5, (r.y_min + r.y_max) * 0.5}; }
  static bool overlaps(const Rect& a, const Rect& b) {
    return a.x_min <= b.x_max && a.x_max >= b.x_min && a.y_min <= b.y_max && a.y_max >= b.y_min;
  }

  // Sorts by x, cuts into vertical slices of whole leaves, sorts each slice by y.
  template <class Key>
  static void str_order(std::vector<std::size_t>& items, Key key) {
    const std::size_t n = items.size();
    std::stable_sort(items.begin(), items.end(), [&](std::size_t a, std::size_t b) { return key(a).x < key(b).x; });
    const std::size_t leaves = (n + kFan - 1) / kFan;
    const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
    const std::size_t per_slice = std::max<std::size_t>(1, slices) * kFan;
    for (std::size_t first = 0; first < n; first += per_slice) {
      const auto begin = items.begin() + static_cast<std::ptrdiff_t>(first);
      const auto end = items.begin() + static_cast<std::ptrdiff_t>(std::min(n, first + per_slice));
      std::stable_sort(begin, end, [&](std::size_t a, std::size_t b) { return key(a).y < key(b).y; });
    }
  }

  std::vector<Point> points_;
  std::vector<std::size_t> ids_;
  std::vector<std::vector<Node>> levels_;
  mutable std::vector<std::pair<std::size_t, std::size_t>> stack_;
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
    if (P::get_polygon_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
  std::vector<Polygons> level;
  level.reserve(pieces.size());
  for (Polygon& ring : pieces) level.push_back(Polygons{std::move(ring)});
  while (level.size() > 1) {
    std::vector<Polygons> up;
    up.reserve((level.size() + 1) / 2);
    for (std::size_t i = 0; i < level.size(); i += 2) {
      if (i + 1 == level.size()) {
        up.push_back(std::move(level[i]));
        continue;
      }
      Polygons both = std::move(level[i]);
      both.insert(both.end(), std::make_move_iterator(level[i + 1].begin()),
                  std::make_move_iterator(level[i + 1].end()));
      up.push_back(P::get_polygons_union_outline(both));
    }
    level = std::move(up);
  }
  return P::get_polygons_union_outline(level.front());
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

std::variant<Polygons, std::string> find_narrow_passages(const Polygon& polygon, const Polygons& holes,
                                                         double max_width) {
  struct Pair {
    Point lo_a, lo_b;
    Point hi_a, hi_b;
    std::size_t lo_edge, hi_edge;
    std::size_t lo_ring, hi_ring;
    std::size_t lo_index, hi_index;
  };

  if (polygon.size() < 3) return std::string("polygon must have at least 3 vertices");
  if (max_width <= 0.0) return std::string("max_width must be positive");
  // NaN would leave the spacing undefined and infinity would pair every edge with every other.
  lib::require_positive(max_width, "max_width");
  require_finite(polygon);
  for (const Polygon& h : holes) require_finite(h);

  const double w = max_width;
  const double w2 = w * w;

  Polygons rings;
  rings.reserve(holes.size() + 1);
  rings.push_back(polygon);
  rings.insert(rings.end(), holes.begin(), holes.end());

  const double s = std::min(5.0, std::max(0.1, 0.25 * w));
  double total = 0.0;
  for (const Polygon& r : rings) total += resampled_count(r, s);
  lib::require_count_at_most(total, kMaxNarrowEdges, "narrow-passage edge count");
  for (Polygon& r : rings) r = P::resample_polygon(r, s);

  std::vector<EdgeEntry> edges;
  edges.reserve(static_cast<std::size_t>(total));
  for (std::size_t ri = 0; ri < rings.size(); ++ri) {
    const Polygon& r = rings[ri];
    const std::size_t n = r.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point a = r[i];
      const Point b = r[(i + 1) % n];
      edges.push_back({(a + b) * 0.5, a, b, ri, i});
    }
  }

  std::vector<Point> mids;
  mids.reserve(edges.size());
  for (const EdgeEntry& e : edges) mids.push_back(e.mid);
  const PointTree tree(mids);

  std::vector<Pair> pairs;
  std::vector<std::size_t> found;
  for (std::size_t p1 = 0; p1 < edges.size(); ++p1) {
    const EdgeEntry& e1 = edges[p1];
    const Point d1 = e1.b - e1.a;
    tree.query({e1.mid.x - w, e1.mid.y - w, e1.mid.x + w, e1.mid.y + w}, found);
    double best = w2;
    std::size_t best_pos = edges.size();
    for (std::size_t p2 : found) {
      const EdgeEntry& e2 = edges[p2];
      const Point d2 = e2.b - e2.a;
      const Point delta = e2.mid - e1.mid;
      const bool same_ring = e1.ring == e2.ring;
      if (same_ring) {
        const std::size_t n = rings[e1.ring].size();
        const std::size_t prev = (e1.index + n - 1) % n;
        const std::size_t next = (e1.index + 1) % n;
        if (e2.index == e1.index || e2.index == prev || e2.index == next) continue;
        // Two sides of one hole never enclose material between them.
        if (e1.ring != 0) continue;
      }
      const double c = dot(d1, d2);
      if (0.03 * dot(d1, d1) * dot(d2, d2) > c * c) continue;
      const double dd = dot(delta, delta);
      if (same_ring) {
        const double along = dot(d1, delta);
        if (along * along > 0.25 * dd * dot(d1, d1)) continue;
      }
      if (dd < best) {
        best = dd;
        best_pos = p2;
      }
    }
    if (best_pos == edges.size()) continue;
    const EdgeEntry& e2 = edges[best_pos];
    const Point centre = (e1.mid + e2.mid) * 0.5;
    if (!P::is_point_in_polygon(polygon, centre.x, centre.y)) continue;
    bool in_hole = false;
    for (const Polygon& h : holes) {
      if (P::is_point_in_polygon(h, centre.x, centre.y)) {
        in_hole = true;
        break;
      }
    }
    if (in_hole) continue;
    if (e1.ring == 0 && e2.ring == 0) {
      const Point d2 = e2.b - e2.a;
      const double l = length(d1) * length(d2);
      const double cr = cross(d1, d2);
      if (l > 1e-12 && std::abs(cr) > 1e-9 * l) {
        const double t = cross(e2.a - e1.a, d2) / cr;
        const Point x = e1.a + d1 * t;
        const Point r1 = x - e1.mid;
        const Point r2 = x - e2.mid;
        // Both edges reach the crossing of their lines: one corner, not a passage.
        if (dot(r1, r1) < w2 && dot(r2, r2) < w2) continue;
      }
    }
    const bool e1_lower = e1.ring < e2.ring || (e1.ring == e2.ring && e1.index <= e2.index);
    const EdgeEntry& lo = e1_lower ? e1 : e2;
    const EdgeEntry& hi = e1_lower ? e2 : e1;
    const std::size_t lo_pos = e1_lower ? p1 : best_pos;
    const std::size_t hi_pos = e1_lower ? best_pos : p1;
    pairs.push_back({lo.a, lo.b, hi.a, hi.b, lo_pos, hi_pos, lo.ring, hi.ring, lo.index, hi.index});
  }
  if (pairs.empty()) return Polygons{};

  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return a.lo_edge != b.lo_edge ? a.lo_edge < b.lo_edge : a.hi_edge < b.hi_edge;
  });
  pairs.erase(std::unique(pairs.begin(), pairs.end(),
                          [](const Pair& a, const Pair& b) { return a.lo_edge == b.lo_edge && a.hi_edge == b.hi_edge; }),
              pairs.end());

  std::vector<Point> centres;
  centres.reserve(pairs.size());
  for (const Pair& p : pairs) centres.push_back((p.lo_a + p.lo_b + p.hi_a + p.hi_b) * 0.25);

  UnionFind sets(pairs.size());
  const double limit = (0.5 * w) * (0.5 * w);
  auto close = [&](std::size_t a, std::size_t b) {
    const Point d = centres[a] - centres[b];
    return dot(d, d) <= limit;
  };
  std::vector<std::pair<std::size_t, std::size_t>> walk;
  for (std::size_t r = 0; r < rings.size(); ++r) {
    walk.clear();
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      if (pairs[k].lo_ring == r) walk.push_back({pairs[k].lo_index, k});
      if (pairs[k].hi_ring == r) walk.push_back({pairs[k].hi_index, k});
    }
    if (walk.size() < 2) continue;
    std::stable_sort(walk.begin(), walk.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t j = 1; j < walk.size(); ++j) {
      if (walk[j].first - walk[j - 1].first <= 1 && close(walk[j - 1].second, walk[j].second))
        sets.unite(walk[j - 1].second, walk[j].second);
    }
    const std::size_t n = rings[r].size();
    if (walk.front().first + n - walk.back().first < 2 && close(walk.front().second, walk.back().second))
      sets.unite(walk.front().second, walk.back().second);
  }

  std::map<std::size_t, std::vector<std::size_t>> groups;
  for (std::size_t k = 0; k < pairs.size(); ++k) groups[sets.find(k)].push_back(k);

  Polygons merged;
  for (const auto& [root, members] : groups) {
    Polygons hulls;
    hulls.reserve(members.size());
    for (std::size_t k : members) {
      const Pair& p = pairs[k];
      Polygon hull = P::get_polygon_convex_hull({p.lo_a, p.lo_b, p.hi_a, p.hi_b});
      if (hull.size() >= 3) hulls.push_back(std::move(hull));
    }
    if (hulls.empty()) continue;
    for (Polygon& ring : unite_in_tree(std::move(hulls)))
      if (ring.size() >= 3) merged.push_back(std::move(ring));
  }
  if (merged.empty()) return Polygons{};

  const Polygons pocket = holes.empty() ? Polygons{polygon} : P::get_polygons_group_difference({polygon}, holes);
  Polygons out;
  for (const Polygon& m : merged) {
    for (const Polygon& ring : P::get_polygons_group_intersection({m}, pocket)) {
      if (ring.size() < 3) continue;
      if (auto cleaned = P::clean_polygon(ring, 0.01)) out.push_back(std::move(*cleaned));
    }
  }
  return out;
}

}  // namespace tolvik::geo::algo::narrow
