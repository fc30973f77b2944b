#include "ops/transform/nesting.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <variant>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "geo/algo/linearize.hpp"
#include "geo/command.hpp"
#include "geo/shape/polygon.hpp"

namespace tolvik::ops::transform::nesting {

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using Entry = std::pair<BBox, std::uint32_t>;

// Chord tolerance of the flattened curves: containment needs the shape, not
// the finish.
constexpr double kFlattenMm = 0.05;
// A path whose ends lie this close is a ring on its own.
constexpr double kClosedMm = 1e-3;
// Consecutive open paths join into one ring when the jump between them is at
// most this share of their lengths (a tab gap, a lead-in and a lead-out).
constexpr double kJoinShare = 0.25;
constexpr double kMinRingArea = 1e-6;
// Rings whose areas differ by less than this share are the same contour cut
// again.
constexpr double kTwinShare = 1e-9;
constexpr std::size_t kPollPaths = 1024;
constexpr std::uint32_t kNoRing = std::numeric_limits<std::uint32_t>::max();

double length(const CutPath& p) {
  double s = 0.0;
  for (std::size_t i = 1; i < p.size(); ++i) s += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
  return s;
}

double gap(geo::Point a, geo::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool lit(const OpNode& n) { return n.is_cutting() && n.state && n.state->power > 0.0; }

void append_points(const OpNode& n, geo::Point3 from, std::vector<geo::Point3>& scratch, CutPath& out) {
  const geo::Point3 e = *n.end();
  scratch.clear();
  if (const auto* a = std::get_if<cmd::ArcTo>(&n.category)) {
    const ArcParams p = a->arc ? *a->arc : ArcParams{};
    geo::algo::flatten_curve(geo::Command::arc(e, {p.i, p.j, 0.0}, {0.0, 0.0, p.clockwise ? -1.0 : 1.0}), from,
                             kFlattenMm, scratch);
  } else if (const auto* b = std::get_if<cmd::BezierTo>(&n.category)) {
    const BezierControls k = b->controls ? *b->controls : BezierControls{};
    geo::algo::flatten_curve(geo::Command::bezier(k.control1, k.control2, e), from, kFlattenMm, scratch);
  }
  for (const geo::Point3& q : scratch) out.push_back(q.xy());
  if (out.empty() || out.back().x != e.x || out.back().y != e.y) out.push_back(e.xy());
}

struct Ring {
  geo::Polygon points;
  double area = 0.0;
  std::uint32_t first_path = 0, end_path = 0;  // member paths [first, end)
};

BBox bounds(const CutPath& pts) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const geo::Point& q : pts) {
    x0 = std::min(x0, q.x);
    y0 = std::min(y0, q.y);
    x1 = std::max(x1, q.x);
    y1 = std::max(y1, q.y);
  }
  return BBox(BPoint(x0, y0), BPoint(x1, y1));
}

bool on_ring(const CutPath& ring, geo::Point q) {
  constexpr double kOnRingMm = 1e-6;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const geo::Point a = ring[i], b = ring[(i + 1) % ring.size()];
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    const double t = l2 > 0.0 ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    if (std::hypot(a.x + t * dx - q.x, a.y + t * dy - q.y) <= kOnRingMm) return true;
  }
  return false;
}

// Rings: a closed path alone, or a run of consecutive open paths (of one
// owner unless `join_across`) whose jumps are short against their lengths.
// ring_of[k] is the ring of path k, or kNoRing.
std::vector<Ring> join_rings(const std::vector<const CutPath*>& paths, const std::vector<std::uint32_t>& owner,
                             bool join_across, std::vector<std::uint32_t>& ring_of) {
  const std::size_t m = paths.size();
  std::vector<Ring> rings;
  ring_of.assign(m, kNoRing);
  auto is_closed = [&](const CutPath& p) { return p.size() >= 3 && gap(p.front(), p.back()) <= kClosedMm; };
  for (std::size_t k = 0; k < m;) {
    const CutPath& p = *paths[k];
    std::size_t end = k + 1;
    if (p.size() >= 2 && !is_closed(p)) {
      double run = length(p);
      while (end < m && (join_across || owner[end] == owner[k])) {
        const CutPath& a = *paths[end - 1];
        const CutPath& b = *paths[end];
        if (b.size() < 2 || is_closed(b)) break;
        const double lb = length(b);
        if (gap(a.back(), b.front()) > kJoinShare * (length(a) + lb)) break;
        run += lb;
        ++end;
        // Back at the run's start: the ring is whole.
        if (gap(b.back(), p.front()) <= kJoinShare * run) break;
      }
    }
    Ring r;
    for (std::size_t j = k; j < end; ++j) r.points.insert(r.points.end(), paths[j]->begin(), paths[j]->end());
    r.area = r.points.size() >= 3 ? std::abs(geo::shape::polygon::get_polygon_signed_area(r.points)) : 0.0;
    r.first_path = static_cast<std::uint32_t>(k);
    r.end_path = static_cast<std::uint32_t>(end);
    if (r.area > kMinRingArea) {
      for (std::size_t j = k; j < end; ++j) ring_of[j] = static_cast<std::uint32_t>(rings.size());
      rings.push_back(std::move(r));
    }
    k = end;
  }
  return rings;
}

// The rings in order of area, each node of a complete binary tree over that
// order holding the box round its rings: the smallest rings round a point are
// found by descending leftmost into the boxes that hold it, however many
// larger rings hold it too (a target of thousands of concentric rings).
class AreaOrder {
 public:
  explicit AreaOrder(const std::vector<Ring>& rings) : rings_(rings) {
    const std::size_t r = rings.size();
    by_area_.resize(r);
    for (std::size_t i = 0; i < r; ++i) by_area_[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(by_area_.begin(), by_area_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return rings[a].area < rings[b].area; });
    leaves_ = 1;
    while (leaves_ < r) leaves_ *= 2;
    const double inf = std::numeric_limits<double>::infinity();
    box_.assign(2 * leaves_, {inf, inf, -inf, -inf});
    for (std::size_t i = 0; i < r; ++i) {
      const BBox b = bounds(rings[by_area_[i]].points);
      box_[leaves_ + i] = {b.min_corner().get<0>(), b.min_corner().get<1>(), b.max_corner().get<0>(),
                           b.max_corner().get<1>()};
    }
    for (std::size_t k = leaves_; k-- > 1;) {
      const Box &a = box_[2 * k], &b = box_[2 * k + 1];
      box_[k] = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
    }
  }

  // Calls `take(ring)` for the rings whose box holds q strictly, in order of
  // area, for as long as it returns true.
  template <class Take>
  void visit(geo::Point q, Take take) const {
    if (rings_.empty()) return;
    std::vector<std::size_t> stack{1};
    while (!stack.empty()) {
      const std::size_t k = stack.back();
      stack.pop_back();
      const Box& b = box_[k];
      if (!(b.x0 < q.x && q.x < b.x1 && b.y0 < q.y && q.y < b.y1)) continue;
      if (k >= leaves_) {
        if (!take(by_area_[k - leaves_])) return;
        continue;
      }
      stack.push_back(2 * k + 1);
      stack.push_back(2 * k);
    }
  }

 private:
  struct Box {
    double x0, y0, x1, y1;
  };
  const std::vector<Ring>& rings_;
  std::vector<std::uint32_t> by_area_;
  std::vector<Box> box_;
  std::size_t leaves_ = 1;
};

}  // namespace

std::vector<std::int32_t> path_depths(const std::vector<CutPath>& paths) {
  std::vector<const CutPath*> refs;
  for (const CutPath& p : paths) refs.push_back(&p);
  std::vector<std::uint32_t> ring_of;
  const std::vector<Ring> rings = join_rings(refs, std::vector<std::uint32_t>(paths.size(), 0), true, ring_of);
  std::vector<std::int32_t> ring_depth(rings.size(), 0);
  if (rings.size() >= 2) {
    std::vector<Entry> entries;
    for (std::size_t r = 0; r < rings.size(); ++r)
      entries.emplace_back(bounds(rings[r].points), static_cast<std::uint32_t>(r));
    const bgi::rtree<Entry, bgi::rstar<16>> tree(entries.begin(), entries.end());
    std::vector<Entry> hits;
    for (std::size_t r = 0; r < rings.size(); ++r) {
      const geo::Point q = rings[r].points.front();
      hits.clear();
      tree.query(bgi::contains(BPoint(q.x, q.y)), std::back_inserter(hits));
      for (const Entry& h : hits)
        if (h.second != r && geo::shape::polygon::is_point_in_polygon(rings[h.second].points, q.x, q.y) &&
            !on_ring(rings[h.second].points, q))
          ++ring_depth[r];
    }
  }
  std::vector<std::int32_t> out(paths.size(), -1);
  for (std::size_t k = 0; k < paths.size(); ++k)
    if (ring_of[k] != kNoRing) out[k] = ring_depth[ring_of[k]];
  return out;
}

void append_cut_paths(const std::vector<OpNode>& nodes, std::size_t first, std::size_t last,
                      std::vector<CutPath>& out) {
  std::vector<geo::Point3> scratch;
  std::size_t i = first;
  while (i <= last && i < nodes.size()) {
    if (!std::holds_alternative<cmd::MoveTo>(nodes[i].category)) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end <= last && end < nodes.size() && !std::holds_alternative<cmd::MoveTo>(nodes[end].category)) ++end;
    std::size_t lo = end, hi = i;
    for (std::size_t k = i + 1; k < end; ++k)
      if (lit(nodes[k])) {
        lo = std::min(lo, k);
        hi = k;
      }
    if (lo == end) {  // nothing powered: the whole subpath is its cut
      for (std::size_t k = i + 1; k < end; ++k)
        if (nodes[k].is_cutting()) {
          lo = std::min(lo, k);
          hi = k;
        }
    }
    CutPath path;
    if (lo < end) {
      // The cut starts where the move before its first powered command ends.
      std::size_t s = lo;
      while (s > i && !nodes[s - 1].is_moving()) --s;
      geo::Point3 from = *nodes[s > i ? s - 1 : i].end();
      path.push_back(from.xy());
      for (std::size_t k = lo; k <= hi; ++k) {
        if (!nodes[k].is_moving()) continue;
        append_points(nodes[k], from, scratch, path);
        from = *nodes[k].end();
      }
    }
    out.push_back(std::move(path));
    i = end;
  }
}

Precedence enclosure_precedence(const std::vector<std::vector<CutPath>>& items, bool join_across_items,
                                Callbacks& callbacks) {
  const std::size_t n = items.size();
  Precedence out;
  out.before.assign(n, {});
  out.self_nested.assign(n, false);

  // Every path in one list, remembering its item.
  std::vector<const CutPath*> paths;
  std::vector<std::uint32_t> owner;
  for (std::size_t i = 0; i < n; ++i)
    for (const CutPath& p : items[i]) {
      paths.push_back(&p);
      owner.push_back(static_cast<std::uint32_t>(i));
    }
  const std::size_t m = paths.size();
  if (m < 2) return out;

  std::vector<std::uint32_t> ring_of;
  const std::vector<Ring> rings = join_rings(paths, owner, join_across_items, ring_of);
  if (rings.empty() || callbacks.is_cancelled()) return out;

  std::vector<Entry> entries;
  entries.reserve(rings.size());
  for (std::size_t r = 0; r < rings.size(); ++r) {
    entries.emplace_back(bounds(rings[r].points), static_cast<std::uint32_t>(r));
  }
  const bgi::rtree<Entry, bgi::rstar<16>> tree(entries.begin(), entries.end());

  // The rings each item has a path in, for telling whether an item holds
  // one of its own paths.
  std::vector<std::vector<std::uint32_t>> owned(n);
  for (std::size_t r = 0; r < rings.size(); ++r)
    for (std::uint32_t j = rings[r].first_path; j < rings[r].end_path; ++j)
      if (owned[owner[j]].empty() || owned[owner[j]].back() != r) owned[owner[j]].push_back(static_cast<std::uint32_t>(r));
  std::unique_ptr<AreaOrder> by_area;  // built when first needed
  auto holds = [&](std::uint32_t r, geo::Point q) {
    return geo::shape::polygon::is_point_in_polygon(rings[r].points, q.x, q.y) && !on_ring(rings[r].points, q);
  };
  auto has_path_of = [&](std::uint32_t r, std::uint32_t o) {
    for (std::uint32_t j = rings[r].first_path; j < rings[r].end_path; ++j)
      if (owner[j] == o) return true;
    return false;
  };
  // A point inside this many ring boxes takes the search in order of area.
  constexpr std::size_t kManyBoxes = 64;
  std::vector<Entry> hits;
  std::vector<std::pair<double, std::uint32_t>> holders;
  for (std::size_t k = 0; k < m; ++k) {
    if (k % kPollPaths == 0 && callbacks.is_cancelled()) break;
    const CutPath& p = *paths[k];
    if (p.empty()) continue;
    const geo::Point q = p.front();
    const std::uint32_t o = owner[k];
    hits.clear();
    bool many = false;
    for (auto it = tree.qbegin(bgi::contains(BPoint(q.x, q.y))); it != tree.qend(); ++it) {
      if (hits.size() == kManyBoxes) {
        many = true;
        break;
      }
      hits.push_back(*it);
    }
    // The smallest rings around the point (several when a contour is cut
    // more than once), and whether one of the path's own item holds it.
    holders.clear();
    double best_area = std::numeric_limits<double>::infinity();
    if (!many) {
      for (const Entry& h : hits) {
        if (h.second == ring_of[k] || !holds(h.second, q)) continue;
        if (has_path_of(h.second, o)) out.self_nested[o] = true;
        holders.emplace_back(rings[h.second].area, h.second);
        best_area = std::min(best_area, rings[h.second].area);
      }
    } else {
      if (!by_area) by_area = std::make_unique<AreaOrder>(rings);
      by_area->visit(q, [&](std::uint32_t r) {
        if (rings[r].area > best_area * (1.0 + kTwinShare)) return false;
        if (r == ring_of[k] || !holds(r, q)) return true;
        holders.emplace_back(rings[r].area, r);
        best_area = std::min(best_area, rings[r].area);
        return true;
      });
      if (!out.self_nested[o]) {
        // A point inside a point's own item's ring, of any size.
        const auto& mine = owned[o];
        if (mine.size() <= kManyBoxes) {
          for (std::uint32_t r : mine) {
            if (r == ring_of[k]) continue;
            const BBox& b = entries[r].first;
            if (b.min_corner().get<0>() < q.x && q.x < b.max_corner().get<0>() && b.min_corner().get<1>() < q.y &&
                q.y < b.max_corner().get<1>() && holds(r, q)) {
              out.self_nested[o] = true;
              break;
            }
          }
        } else {
          for (auto it = tree.qbegin(bgi::contains(BPoint(q.x, q.y))); it != tree.qend(); ++it)
            if (it->second != ring_of[k] && has_path_of(it->second, o) && holds(it->second, q)) {
              out.self_nested[o] = true;
              break;
            }
        }
      }
    }
    for (const auto& [area, ring] : holders) {
      if (area > best_area * (1.0 + kTwinShare)) continue;
      const Ring& r = rings[ring];
      for (std::uint32_t j = r.first_path; j < r.end_path; ++j)
        if (owner[j] != o) out.before[owner[j]].push_back(o);
    }
  }
  for (auto& b : out.before) {
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
  }
  // Two items that each enclose the other (the same contours cut in two
  // passes) keep their own order.
  std::vector<std::vector<std::uint32_t>> kept(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::uint32_t b : out.before[i]) {
      const auto& other = out.before[b];
      if (b < i || !std::binary_search(other.begin(), other.end(), static_cast<std::uint32_t>(i)))
        kept[i].push_back(b);
    }
  out.before = std::move(kept);
  return out;
}

}  // namespace tolvik::ops::transform::nesting
