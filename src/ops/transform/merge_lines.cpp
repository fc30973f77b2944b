#include "ops/transform/merge_lines.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <variant>

#include "lib/error.hpp"
#include "ops/transform/rebuild.hpp"

namespace tolvik::ops::transform {

using container::Ops;
using geo::Point3;

namespace {


struct LineSegment {
  std::vector<Range> covered;
  std::size_t compact_at = 64;  // covered's size at which it is merged again
  Point3 start, end;
  std::size_t segment = 0, position = 0;
  double dx = 0, dy = 0, len2 = 0, len = 0, ux = 0, uy = 0;
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

// Ranges sorted by start and joined where one starts within 1e-6 of the end
// so far: their union, so merging a merged list with more ranges gives what
// merging them all gives.
std::vector<Range> merge_ranges(const std::vector<Range>& ranges) {
  std::vector<Range> sorted = ranges;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Range& x, const Range& y) { return x.first < y.first; });
  std::vector<Range> merged;
  for (const Range& r : sorted) {
    if (!merged.empty() && r.first <= merged.back().second + 1e-6)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

bool finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

double dist3(const Point3& a, const Point3& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

Point3 lerp(const Point3& a, const Point3& b, double t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// The lines match when parallel, collinear within the tolerance and in
// overlapping Z; the covered stretch is the cover's own projection.
void test_pair(std::vector<LineSegment>& recs, std::size_t ia, std::size_t ib, double tol) {
  LineSegment& a = recs[ia];
  LineSegment& b = recs[ib];
  const double az0 = std::min(a.start.z, a.end.z), az1 = std::max(a.start.z, a.end.z);
  const double bz0 = std::min(b.start.z, b.end.z), bz1 = std::max(b.start.z, b.end.z);
  if (az1 < bz0 || bz1 < az0) return;
  if (b.x_min - tol > a.x_max || a.x_min - tol > b.x_max || b.y_min - tol > a.y_max || a.y_min - tol > b.y_max) return;
  if (!(std::abs(a.ux * b.ux + a.uy * b.uy) > 0.9999)) return;
  auto near_line = [&](const Point3& p) {
    if (a.len2 >= 1e-12) return std::abs(a.dx * (p.y - a.start.y) - a.dy * (p.x - a.start.x)) / a.len <= tol;
    return std::hypot(p.x - a.start.x, p.y - a.start.y) <= tol;
  };
  if (!near_line(b.start) || !near_line(b.end)) return;
  LineSegment* c = &a;
  LineSegment* l = &b;
  if (a.len <= b.len + 1e-5 && b.len <= a.len + 1e-5) {
    const bool b_later = std::pair(b.segment, b.position) > std::pair(a.segment, a.position);
    c = b_later ? &b : &a;
    l = b_later ? &a : &b;
  } else if (b.len < a.len) {
    c = &b;
    l = &a;
  }
  if (c->len2 < 1e-12) return;
  auto proj = [&](const Point3& p) { return ((p.x - c->start.x) * c->dx + (p.y - c->start.y) * c->dy) / c->len2; };
  const double t0 = proj(l->start), t1 = proj(l->end);
  const double lo = std::max(std::min(t0, t1), 0.0), hi = std::min(std::max(t0, t1), 1.0);
  if (lo < hi - 1e-6) {
    c->covered.emplace_back(lo, hi);
    // A line that many others cover (a path going back and forth over it)
    // would collect a range per cover; only their union counts, so the list
    // is merged as it grows.
    if (c->covered.size() >= c->compact_at) {
      c->covered = merge_ranges(c->covered);
      c->compact_at = std::max<std::size_t>(64, 2 * c->covered.size());
    }
  }
}

// Lines with bit-identical ends (a path repeated, or traced back and forth)
// are judged alike against every other line: each gives what the first of
// them gives a line after it, or the last of them a line before it. A copy
// that the first covers from end to end keeps nothing whatever else covers
// it, so the copies between the first and the last leave the pairing: the
// pairs of stacked copies were most of its work, and grew as their square.
void leave_out_covered_copies(std::vector<LineSegment>& recs, const std::vector<std::size_t>& taking_part,
                              double tol, std::vector<char>& paired) {
  auto key = [&](std::size_t i) {
    const LineSegment& r = recs[i];
    return std::array<std::uint64_t, 6>{std::bit_cast<std::uint64_t>(r.start.x), std::bit_cast<std::uint64_t>(r.start.y),
                                        std::bit_cast<std::uint64_t>(r.start.z), std::bit_cast<std::uint64_t>(r.end.x),
                                        std::bit_cast<std::uint64_t>(r.end.y), std::bit_cast<std::uint64_t>(r.end.z)};
  };
  std::vector<std::size_t> order = taking_part;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  for (std::size_t lo = 0; lo < order.size();) {
    std::size_t hi = lo + 1;
    while (hi < order.size() && key(order[hi]) == key(order[lo])) ++hi;
    if (hi - lo >= 3) {
      // The pairing would judge each of these pairs too: a repeated range.
      for (std::size_t k = lo + 1; k + 1 < hi; ++k) test_pair(recs, order[lo], order[k], tol);
      if (get_uncovered(recs[order[lo + 1]].covered).empty())
        for (std::size_t k = lo + 1; k + 1 < hi; ++k) paired[order[k]] = 0;
    }
    lo = hi;
  }
}

}  // namespace

std::vector<Range> get_uncovered(const std::vector<Range>& covered) {
  const std::vector<Range> merged = merge_ranges(covered);
  std::vector<Range> out;
  double cursor = 0.0;
  for (const Range& r : merged) {
    if (r.first > cursor + 1e-6) out.emplace_back(cursor, r.first);
    cursor = std::max(cursor, r.second);
  }
  if (cursor < 0.999999) out.emplace_back(cursor, 1.0);
  return out;
}

void merge_overlapping_lines(Ops& ops, double tolerance) {
  if (ops.empty()) return;
  if (!std::isfinite(tolerance)) throw lib::ValueError("tolerance must be finite, got " + std::to_string(tolerance));
  const auto segments = ops.segment_indices();
  const auto& c = ops.cmds();
  std::vector<LineSegment> recs;
  std::vector<std::ptrdiff_t> record_of(c.size(), -1);
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const auto& seg = segments[s];
    if (seg.size() < 2 || !std::holds_alternative<cmd::MoveTo>(c[seg[0]].category)) continue;
    if (!std::all_of(seg.begin() + 1, seg.end(),
                     [&](std::size_t i) { return std::holds_alternative<cmd::LineTo>(c[i].category); }))
      continue;
    for (std::size_t k = 1; k < seg.size(); ++k) {
      LineSegment r;
      r.start = *c[seg[k - 1]].end();
      r.end = *c[seg[k]].end();
      if (!finite(r.start) || !finite(r.end))
        throw lib::ValueError("merge_overlapping_lines needs finite coordinates (command " + std::to_string(seg[k]) +
                              ")");
      r.segment = s;
      r.position = k;
      r.dx = r.end.x - r.start.x;
      r.dy = r.end.y - r.start.y;
      r.len2 = r.dx * r.dx + r.dy * r.dy;
      r.len = std::sqrt(r.len2);
      if (r.len > 1e-9) {
        r.ux = r.dx / r.len;
        r.uy = r.dy / r.len;
      }
      r.x_min = std::min(r.start.x, r.end.x);
      r.x_max = std::max(r.start.x, r.end.x);
      r.y_min = std::min(r.start.y, r.end.y);
      r.y_max = std::max(r.start.y, r.end.y);
      record_of[seg[k]] = static_cast<std::ptrdiff_t>(recs.size());
      recs.push_back(std::move(r));
    }
  }
  // Each line goes into the cells its samples fall in, half a cell apart; a
  // match lies within the tolerance, under a tenth of a cell, so its samples
  // fall in the same cells or their neighbours, which the pairing visits.
  const double cell = std::max(10.0 * tolerance, 1.0);
  const double step = cell / 2.0;
  double entries = 0.0;
  // A line of length up to 1e-9 has no direction and never matches.
  auto takes_part = [](const LineSegment& r) { return r.len > 1e-9; };
  for (const LineSegment& r : recs)
    if (takes_part(r)) entries += std::floor(r.len / step) + 2.0;
  lib::require_count_at_most(entries, static_cast<double>(kMaxMergeGridEntries), "merge_overlapping_lines grid cells");
  ops.preload_state();
  if (recs.empty()) return;
  // (cell, record) entries sorted by cell: each run is one cell's list, in
  // record order.
  struct Entry {
    std::int64_t ix, iy;
    std::size_t rec;
    bool operator<(const Entry& o) const { return std::tie(ix, iy, rec) < std::tie(o.ix, o.iy, o.rec); }
    bool same_cell(const Entry& o) const { return ix == o.ix && iy == o.iy; }
  };
  std::vector<std::size_t> taking_part;
  for (std::size_t ri = 0; ri < recs.size(); ++ri)
    if (takes_part(recs[ri])) taking_part.push_back(ri);
  std::vector<char> paired(recs.size(), 1);
  leave_out_covered_copies(recs, taking_part, tolerance, paired);
  std::vector<Entry> grid;
  grid.reserve(static_cast<std::size_t>(entries));
  for (std::size_t ri : taking_part) {
    const LineSegment& r = recs[ri];
    if (!paired[ri]) continue;
    const std::size_t samples = static_cast<std::size_t>(std::floor(r.len / step)) + 1;
    for (std::size_t k = 0; k <= samples; ++k) {
      const double t = std::min(1.0, static_cast<double>(k) * step / std::max(r.len, 1e-300));
      const double x = r.start.x + t * r.dx, y = r.start.y + t * r.dy;
      grid.push_back({static_cast<std::int64_t>(std::floor(x / cell)), static_cast<std::int64_t>(std::floor(y / cell)),
                      ri});
    }
  }
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end(),
                         [](const Entry& x, const Entry& y) { return x.same_cell(y) && x.rec == y.rec; }),
             grid.end());
  // The run of one cell, empty when no line has a sample there.
  auto run_of = [&](std::int64_t ix, std::int64_t iy) {
    const Entry key{ix, iy, 0};
    auto lo = std::lower_bound(grid.begin(), grid.end(), key);
    auto hi = lo;
    while (hi != grid.end() && hi->ix == ix && hi->iy == iy) ++hi;
    return std::make_pair(lo - grid.begin(), hi - grid.begin());
  };
  // A pair that shares several cells is judged at each of them: judging it
  // again only repeats a covered range, which the union of a line's ranges
  // absorbs, and remembering the judged pairs cost more memory than the lines
  // (parallel lines stacked in one cell make a pair of every two).
  auto consider = [&](std::size_t x, std::size_t y) {
    if (x == y) return;
    const std::size_t a = std::min(x, y), b = std::max(x, y);
    const LineSegment &ra = recs[a], &rb = recs[b];
    if (!(std::abs(ra.ux * rb.ux + ra.uy * rb.uy) > 0.9999)) return;
    test_pair(recs, a, b, tolerance);
  };
  // Each cell with itself and with the four neighbours after it, so that every
  // pair of neighbouring cells is visited once.
  constexpr std::int64_t kForward[4][2] = {{0, 1}, {1, -1}, {1, 0}, {1, 1}};
  for (std::size_t lo = 0; lo < grid.size();) {
    std::size_t hi = lo + 1;
    while (hi < grid.size() && grid[hi].same_cell(grid[lo])) ++hi;
    for (std::size_t k = lo; k < hi; ++k)
      for (std::size_t m = k + 1; m < hi; ++m) consider(grid[k].rec, grid[m].rec);
    for (const auto& off : kForward) {
      const auto [nlo, nhi] = run_of(grid[lo].ix + off[0], grid[lo].iy + off[1]);
      for (std::size_t k = lo; k < hi; ++k)
        for (auto m = nlo; m < nhi; ++m) consider(grid[k].rec, grid[static_cast<std::size_t>(m)].rec);
    }
    lo = hi;
  }
  if (std::none_of(recs.begin(), recs.end(), [](const LineSegment& r) { return !r.covered.empty(); })) return;

  const Ops input = ops;
  Ops out;
  bool pen_down = false;
  Point3 last{}, cur{};
  auto travel_if_needed = [&](const Point3& p) {
    if (!pen_down || dist3(p, last) > 1e-5) out.move_to(p.x, p.y, p.z);
  };
  bool any_moved = false;
  for (const auto& seg : segments) {
    for (std::size_t i : seg) {
      const OpNode& n = input[i];
      if (record_of[i] >= 0) {
        const LineSegment& r = recs[static_cast<std::size_t>(record_of[i])];
        if (!r.covered.empty()) {
          const std::size_t from = out.size();
          for (const Range& u : get_uncovered(r.covered)) {
            if ((u.second - u.first) * r.len <= tolerance / 2.0) continue;
            const Point3 p0 = lerp(r.start, r.end, u.first), p1 = lerp(r.start, r.end, u.second);
            travel_if_needed(p0);
            out.line_to(p1.x, p1.y, p1.z);
            pen_down = true;
            last = p1;
          }
          carry_state(out, from, n);
        } else {
          travel_if_needed(r.start);
          out.push(n.clone());
          pen_down = true;
          last = r.end;
        }
        cur = r.end;
        any_moved = true;
        continue;
      }
      // A cut that follows a shortened line starts from its own start point.
      if (n.is_cutting() && any_moved) {
        travel_if_needed(cur);
        pen_down = true;
        last = cur;
      }
      out.push(n.clone());
      if (n.is_moving()) {
        cur = *n.end();
        pen_down = true;
        last = cur;
        any_moved = true;
      }
    }
  }
  ops.replace_with(out);
}

}  // namespace tolvik::ops::transform
