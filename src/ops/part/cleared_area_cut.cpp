// Adding removed material: full unions, the local merge through the grid,
// batches of tool moves and compaction.
#include <algorithm>
#include <cmath>
#include <functional>

#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/panic.hpp"
#include "lib/prof.hpp"
#include "ops/part/cleared_area.hpp"
#include "ops/part/cleared_area_detail.hpp"

namespace tolvik::ops::part::cleared_area {

namespace polygon = geo::shape::polygon;

namespace {

bool any_ring(const Polygons& pieces) {
  return std::any_of(pieces.begin(), pieces.end(), [](const Polygon& r) { return r.size() >= 3; });
}

Polygons concat(const Polygons& a, const Polygons& b) {
  Polygons all;
  all.reserve(a.size() + b.size());
  all.insert(all.end(), a.begin(), a.end());
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

std::size_t point_count(const Polygons& rings) {
  std::size_t n = 0;
  for (const Polygon& r : rings) n += r.size();
  return n;
}

}  // namespace

namespace detail {

namespace {

// Marks in `keep` the points of pts[i..j] (index j taken modulo the size) that
// the one-sided Douglas-Peucker keeps between the kept ends i and j.
void keep_inward(const std::vector<Point>& pts, std::size_t i0, std::size_t j0, double tol, double over,
                 std::vector<char>& keep) {
  const std::size_t n = pts.size();
  std::vector<std::pair<std::size_t, std::size_t>> stack{{i0, j0}};
  while (!stack.empty()) {
    const auto [i, j] = stack.back();
    stack.pop_back();
    if (j - i < 2) continue;
    const Point a = pts[i], b = pts[j % n];
    const Point e = b - a;
    const double len = geo::length(e);
    std::size_t split = 0;
    double worst = 0.0;
    for (std::size_t m = i + 1; m < j; ++m) {
      const Point q = pts[m] - a;
      // Positive on the filled (left) side of the chord.
      const double side = len > 1e-12 ? geo::cross(e, q) / len : -geo::length(q);
      const double dist = len > 1e-12 ? geo::shape::line::point_segment_distance(pts[m], a, b) : geo::length(q);
      const double excess = std::max(side > 0.0 ? side / over : 0.0, dist / tol);
      if (excess > 1.0 && excess > worst) {
        worst = excess;
        split = m;
      }
    }
    if (split) {
      keep[split] = 1;
      stack.push_back({i, split});
      stack.push_back({split, j});
    }
  }
}

}  // namespace

// Douglas-Peucker on a closed ring whose filled side is on the left (outer
// rings counter-clockwise, holes clockwise), one-sided: a chord may cut up to
// `tol` into the filled side but pass at most `over` outside it, so the ring
// shrinks what it claims and never grows it by more than `over`.
Polygon simplify_inward(const Polygon& ring, double tol, double over) {
  const std::size_t n = ring.size();
  if (n < 4 || !(tol > 0.0)) return ring;
  // Split the ring at vertex 0 and the vertex farthest from it.
  std::size_t far = 0;
  double best = -1.0;
  for (std::size_t i = 1; i < n; ++i) {
    const double d = geo::distance(ring[0], ring[i]);
    if (d > best) {
      best = d;
      far = i;
    }
  }
  std::vector<char> keep(n, 0);
  keep[0] = keep[far] = 1;
  keep_inward(ring, far, n, tol, over, keep);  // index n is vertex 0
  keep_inward(ring, 0, far, tol, over, keep);
  Polygon out;
  for (std::size_t i = 0; i < n; ++i)
    if (keep[i]) out.push_back(ring[i]);
  return out;
}

std::vector<Point> simplify_chain_inward(const std::vector<Point>& chain, double tol, double over) {
  const std::size_t n = chain.size();
  if (n < 3 || !(tol > 0.0)) return chain;
  std::vector<char> keep(n, 0);
  keep[0] = keep[n - 1] = 1;
  keep_inward(chain, 0, n - 1, tol, over, keep);
  std::vector<Point> out;
  for (std::size_t i = 0; i < n; ++i)
    if (keep[i]) out.push_back(chain[i]);
  return out;
}

// Runs above which a batch's sweeps are united two by two: a path that turns
// tightly under a wide tool (a walk round a contour little larger than the
// tool) is swept run by run, and its runs overlap almost wholly.
constexpr std::size_t kPairwiseUnionAbove = 16;

// The sweep of a batch polyline. The outline's mitred inner corner is the
// sweep's edge only where the miter lies on both segments' offset edges; at
// a turn whose segments are shorter than the miter (a step of 0.6 mm with a
// large tool), the miter point lies outside every disk of the path, and the
// outline would claim stock the tool never swept. The path is split there:
// the pieces meet in the disk at the split point.
Polygons batch_swept(const std::vector<Point>& points, double r) {
  std::vector<Point> p;
  p.reserve(points.size());
  for (const Point q : points)
    if (p.empty() || geo::dot(q - p.back(), q - p.back()) >= 1e-24) p.push_back(q);
  if (p.size() < 3) return polygon::get_polyline_swept_polygon(points, r);
  Polygons out;
  std::size_t first = 0;
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    const Point a = p[i] - p[i - 1], b = p[i + 1] - p[i];
    const double la = geo::length(a), lb = geo::length(b);
    // tan of half the turn; a miter at each end of a segment takes at most half of it.
    const double c = geo::dot(a, b) / (la * lb), s = std::fabs(geo::cross(a, b)) / (la * lb);
    const bool fits = c > -1.0 + 1e-12 && r * s / (1.0 + c) <= 0.5 * std::min(la, lb);
    if (fits) continue;
    const std::vector<Point> run(p.begin() + static_cast<std::ptrdiff_t>(first),
                                 p.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    for (Polygon& ring : polygon::get_polyline_swept_polygon(run, r)) out.push_back(std::move(ring));
    first = i;
  }
  const std::vector<Point> run(p.begin() + static_cast<std::ptrdiff_t>(first), p.end());
  for (Polygon& ring : polygon::get_polyline_swept_polygon(run, r)) out.push_back(std::move(ring));
  return out.size() > kPairwiseUnionAbove ? polygon::get_polygons_union_pairwise(std::move(out)) : out;
}

}  // namespace detail

using detail::batch_swept;
using detail::kCompactionOverclaim;
using detail::simplify_inward;

void ClearedArea::cut(const Polygons& pieces) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::cut");
  if (pieces.empty()) return;
  // The pieces filled by their own winding first: a clockwise piece united
  // with counter-clockwise fragments would cancel where they overlap.
  const Polygons own = polygon::get_polygons_union(pieces);
  fragments = polygon::get_polygons_union(concat(fragments, own));
  update_fragments_union(own);
  clear_sweep_cache();
  rebuild_grid();
}

void ClearedArea::union_swept(Polygons swept) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::union_swept");
  if (!any_ring(swept)) return;
  // A clean record takes the sweep near it only (compacted with the next batch).
  if (clean_ && commit_spliced(swept, nullptr, 0.0)) return;
  update_fragments_union(swept);
  fragments = polygon::get_polygons_union(concat(fragments, swept));
  clear_sweep_cache();
  rebuild_grid();
  // A union leaves the record clean: the next sweeps and batches are spliced
  // in near them, and the next compacting splice compacts this sweep's
  // window too. A loop whose runs end before their first full batch (a
  // narrow channel) would otherwise unite the whole record at every run.
  clean_ = true;
  dirty_.push_back(polygon::get_polygon_group_bounds(swept));
}

void ClearedArea::expand(const std::vector<Point>& polyline, double radius) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::expand");
  if (polyline.size() < 2 || radius < 1e-12) return;
  Polygons swept;
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i)
    for (Polygon& ring : polygon::get_segment_swept_polygon(polyline[i], polyline[i + 1], radius))
      swept.push_back(std::move(ring));
  union_swept(std::move(swept));
}

void ClearedArea::expand_step(Point prev, Point next, double radius) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::expand_step");
  union_swept(polygon::get_segment_swept_polygon(prev, next, radius));
}

void ClearedArea::begin_batch() {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::begin_batch");
  batch_active = true;
}

void ClearedArea::expand_batched(Point prev, Point next, double radius) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::expand_batched");
  if (!batch_active) throw lib::Panic("expand_batched called without begin_batch");
  if (radius < 1e-12) return;
  if (batch_points.empty()) {
    batch_points.push_back(prev);
    batch_radius = radius;
  }
  batch_points.push_back(next);
}

void ClearedArea::commit_batch() {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::commit_batch");
  if (batch_active && !batch_points.empty()) {
    std::vector<Point> points = std::exchange(batch_points, {});
    union_swept(batch_swept(points, batch_radius));
  }
  batch_active = false;
}

void ClearedArea::commit_batch_local() {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::commit_batch_local");
  if (batch_active && !batch_points.empty()) {
    std::vector<Point> points = std::exchange(batch_points, {});
    const Polygons swept = batch_swept(points, batch_radius);
    apply_local_merge(swept);
    update_fragments_union(swept);
  }
  batch_active = false;
}

void ClearedArea::apply_local_merge(const Polygons& pieces) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::apply_local_merge");
  if (!any_ring(pieces)) return;
  Polygons merged;
  for (const Polygon& r : pieces)
    if (r.size() >= 3) merged.push_back(r);
  std::vector<std::size_t> consumed;
  for (int round = 0; round < 2; ++round) {
    geo::Rect w = polygon::get_polygon_group_bounds(merged);
    w.x_min -= grid_cell_size;
    w.y_min -= grid_cell_size;
    w.x_max += grid_cell_size;
    w.y_max += grid_cell_size;
    std::vector<std::size_t> candidates = grid.query(w);
    std::erase_if(candidates, [&](std::size_t i) {
      return i >= fragments.size() || std::find(consumed.begin(), consumed.end(), i) != consumed.end();
    });
    if (candidates.empty()) break;
    for (std::size_t i : candidates) {
      consumed.push_back(i);
      merged.push_back(fragments[i]);
    }
    merged = polygon::get_polygons_union(merged);
  }
  // Largest index first, each filled by the last fragment.
  std::sort(consumed.begin(), consumed.end(), std::greater<>());
  for (std::size_t i : consumed) {
    fragments[i] = std::move(fragments.back());
    fragments.pop_back();
  }
  for (Polygon& r : merged)
    if (r.size() >= 3) fragments.push_back(std::move(r));
  clear_sweep_cache();
  rebuild_grid();
}

void ClearedArea::update_fragments_union(const Polygons& pieces) {
  if (!any_ring(pieces)) return;
  Polygons fresh;
  for (const Polygon& r : pieces)
    if (r.size() >= 3) fresh.push_back(r);
  std::lock_guard lock(union_cache.mutex);
  UnionCache& uc = union_cache.value;
  if (!uc.united) uc.united = fragments;
  uc.pending.insert(uc.pending.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  // Unite once the queue outgrows the union, so memory stays bounded by the
  // fragment points and the unions stay amortised.
  if (point_count(uc.pending) > std::max<std::size_t>(point_count(*uc.united), 1024)) union_locked();
}

Polygons ClearedArea::cut_fast(const Polygons& pieces) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::cut_fast");
  if (pieces.empty()) return {};
  Polygons fresh;
  {
    std::lock_guard lock(union_cache.mutex);
    fresh = polygon::get_polygons_group_difference(pieces, union_or_fragments_locked());
  }
  if (fresh.empty()) return fresh;
  bool overlap = false;
  {
    TOLVIK_PROF("tolvik::ops::part::cleared_area::does_any_overlap");
    for (const Polygon& r : fresh) {
      if (r.size() < 3) continue;
      if (!grid.query(polygon::get_polygon_bounds(r)).empty()) {
        overlap = true;
        break;
      }
    }
  }
  if (overlap) {
    apply_local_merge(fresh);
  } else {
    for (const Polygon& r : fresh) {
      if (r.size() < 3) continue;
      grid.insert(fragments.size(), polygon::get_polygon_bounds(r));
      fragments.push_back(r);
    }
  }
  update_fragments_union(fresh);
  if (point_count(fragments) > 512) {
    fragments = polygon::get_polygons_union(fragments);
    {
      std::lock_guard lock(union_cache.mutex);
      union_cache.value = UnionCache{fragments, {}};
    }
    rebuild_grid();
  }
  clear_sweep_cache();
  return fresh;
}

void ClearedArea::compact_if_needed_threshold(const StockRegion& region, double tol, std::uint64_t threshold) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::compact_if_needed_threshold");
  if (point_count(fragments) < threshold) return;
  // The frontier, but simplified one-sided: the compacted record may forget
  // a little of what was cleared, never claim stock the tool did not sweep
  // (routing travels at depth trusts it).
  replace_by_compacted(union_within_stock(region), tol);
  mark_within_stock(region);
  Polygons u = polygon::get_polygons_union(fragments);
  std::lock_guard lock(union_cache.mutex);
  union_cache.value = UnionCache{std::move(u), {}};
}

void ClearedArea::compact_batched(const StockRegion& region, double tol, std::uint64_t threshold) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::compact_if_needed_threshold");
  if (point_count(fragments) < threshold) return;
  // The cached union and its queued pieces meet the stock in one boolean (its
  // non-zero fill unites them).
  Polygons subject;
  {
    std::lock_guard lock(union_cache.mutex);
    const UnionCache& uc = union_cache.value;
    subject = uc.united ? concat(*uc.united, uc.pending) : fragments;
  }
  const Polygons s = stock(region);
  replace_by_compacted(
      s.empty() ? polygon::get_polygons_union(subject) : polygon::get_polygons_group_intersection(subject, s), tol);
  if (!s.empty()) mark_within_stock(region);
  // Their union is made when next asked for, with whatever is queued by then.
  std::lock_guard lock(union_cache.mutex);
  union_cache.value = UnionCache{};
}

void ClearedArea::replace_by_compacted(const Polygons& clipped, double tol) {
  Polygons f;
  for (const Polygon& ring : clipped) {
    Polygon simple = simplify_inward(ring, std::fabs(tol), kCompactionOverclaim);
    if (simple.size() < 3) continue;
    // Dropping a tiny hole would claim its stock; dropping a tiny ring only forgets.
    const double a = polygon::get_polygon_signed_area(simple);
    if (a < 0.0 || a >= 0.01) f.push_back(std::move(simple));
  }
  TOLVIK_PROF("tolvik::ops::part::cleared_area::replace_fragments");
  fragments = std::move(f);
  clear_sweep_cache();
  rebuild_grid();
  clean_ = true;
}

void ClearedArea::compact_if_needed(const StockRegion& region, double tol) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::compact_if_needed");
  compact_if_needed_threshold(region, tol, 75);
}

}  // namespace tolvik::ops::part::cleared_area
