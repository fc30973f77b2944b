#include "ops/transform/merge_lines.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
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

// Lines on one axis-parallel row: the same Y (or X) and Z at both ends of
// every one of them. Any two of them pass every test of test_pair but the
// overlap, and a projection onto one of them depends on the position along
// the row alone, monotonically, so the rounding of the pairing keeps the
// order of the row. A line's covered ranges then come down to the cover
// reaching furthest over its one end, the one reaching furthest over its
// other end, and the rare covers lying strictly inside it: a sweep finds them
// instead of judging every pair, which grew as the square of a row's lines.
class RowCovers {
 public:
  // lo and hi: the lines' smaller and larger coordinate along the row.
  RowCovers(std::vector<double> lo, std::vector<double> hi) : lo_(std::move(lo)), hi_(std::move(hi)) {
    const std::size_t n = lo_.size();
    by_lo_.resize(n);
    by_hi_.resize(n);
    for (std::size_t i = 0; i < n; ++i) by_lo_[i] = by_hi_[i] = i;
    std::sort(by_lo_.begin(), by_lo_.end(), [&](std::size_t a, std::size_t b) { return lo_[a] < lo_[b]; });
    std::sort(by_hi_.begin(), by_hi_.end(), [&](std::size_t a, std::size_t b) { return hi_[a] < hi_[b]; });
    rank_lo_.resize(n);
    rank_hi_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      rank_lo_[by_lo_[i]] = i;
      rank_hi_[by_hi_[i]] = i;
    }
    while (size_ < n) size_ *= 2;
    // Over lo order: the largest and smallest hi of the inserted lines; over
    // hi order: the smallest lo.
    max_hi_.assign(2 * size_, kNone);
    min_hi_.assign(2 * size_, kNone);
    min_lo_.assign(2 * size_, kNone);
  }

  void insert(std::size_t i) {
    set(max_hi_, rank_lo_[i], i, [&](std::size_t a, std::size_t b) { return hi_[a] > hi_[b]; });
    set(min_hi_, rank_lo_[i], i, [&](std::size_t a, std::size_t b) { return hi_[a] < hi_[b]; });
    set(min_lo_, rank_hi_[i], i, [&](std::size_t a, std::size_t b) { return lo_[a] < lo_[b]; });
  }

  // The inserted lines whose ranges on line c together give what all the
  // inserted ones give, when every inserted line is at least about as long
  // as c (so none lies inside it but by a hair).
  template <typename Visit>
  void covers_of(std::size_t c, Visit&& visit) const {
    const double a = lo_[c], b = hi_[c];
    const std::size_t lo_le_a = upper(by_lo_, lo_, a), lo_lt_b = lower(by_lo_, lo_, b);
    // Starting at or before c's start: the one reaching furthest.
    const std::size_t left = best(max_hi_, 0, lo_le_a, [&](std::size_t x, std::size_t y) { return hi_[x] > hi_[y]; });
    if (left != kNone && hi_[left] > a) {
      visit(left);
      if (hi_[left] >= b) return;  // it covers all of c
    }
    // Ending at or after c's end: the one starting first.
    const std::size_t right = best(min_lo_, lower(by_hi_, hi_, b), by_hi_.size(),
                                   [&](std::size_t x, std::size_t y) { return lo_[x] < lo_[y]; });
    if (right != kNone && lo_[right] < b) visit(right);
    // Starting after c's start and ending before its end.
    report_below(1, 0, size_, lo_le_a, lo_lt_b, b, visit);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  template <typename Better>
  void set(std::vector<std::size_t>& tree, std::size_t pos, std::size_t i, Better better) {
    std::size_t k = pos + size_;
    tree[k] = i;
    for (k /= 2; k >= 1; k /= 2) {
      const std::size_t l = tree[2 * k], r = tree[2 * k + 1];
      tree[k] = l == kNone ? r : r == kNone ? l : better(r, l) ? r : l;
    }
  }

  template <typename Better>
  std::size_t best(const std::vector<std::size_t>& tree, std::size_t from, std::size_t to, Better better) const {
    std::size_t out = kNone;
    auto take = [&](std::size_t v) {
      if (v != kNone && (out == kNone || better(v, out))) out = v;
    };
    for (std::size_t l = from + size_, r = to + size_; l < r; l /= 2, r /= 2) {
      if (l & 1) take(tree[l++]);
      if (r & 1) take(tree[--r]);
    }
    return out;
  }

  // Every inserted line at lo-order positions [from, to) whose hi is below b.
  template <typename Visit>
  void report_below(std::size_t node, std::size_t nl, std::size_t nr, std::size_t from, std::size_t to, double b,
                    Visit& visit) const {
    if (nr <= from || to <= nl || min_hi_[node] == kNone || !(hi_[min_hi_[node]] < b)) return;
    if (nr - nl == 1) {
      visit(min_hi_[node]);
      return;
    }
    const std::size_t mid = (nl + nr) / 2;
    report_below(2 * node, nl, mid, from, to, b, visit);
    report_below(2 * node + 1, mid, nr, from, to, b, visit);
  }

  static std::size_t upper(const std::vector<std::size_t>& order, const std::vector<double>& v, double x) {
    return static_cast<std::size_t>(
        std::upper_bound(order.begin(), order.end(), x, [&](double q, std::size_t i) { return q < v[i]; }) -
        order.begin());
  }
  static std::size_t lower(const std::vector<std::size_t>& order, const std::vector<double>& v, double x) {
    return static_cast<std::size_t>(
        std::lower_bound(order.begin(), order.end(), x, [&](std::size_t i, double q) { return v[i] < q; }) -
        order.begin());
  }

  std::vector<double> lo_, hi_;
  std::vector<std::size_t> by_lo_, by_hi_, rank_lo_, rank_hi_;
  std::size_t size_ = 1;
  std::vector<std::size_t> max_hi_, min_hi_, min_lo_;
};

// The row a line lies on, or none: kind 0 for a row along X, 1 along Y.
struct RowKey {
  int kind;
  double across, z;
  bool operator<(const RowKey& o) const { return std::tie(kind, z, across) < std::tie(o.kind, o.z, o.across); }
};

std::optional<RowKey> row_key(const LineSegment& r) {
  if (r.len2 < 1e-12 || r.start.z != r.end.z) return std::nullopt;
  // -0 and 0 lie on one row.
  if (r.dy == 0.0 && r.uy == 0.0 && std::abs(r.ux) == 1.0) return RowKey{0, r.start.y + 0.0, r.start.z + 0.0};
  if (r.dx == 0.0 && r.ux == 0.0 && std::abs(r.uy) == 1.0) return RowKey{1, r.start.x + 0.0, r.start.z + 0.0};
  return std::nullopt;
}

// Judges the pairs of one row that can add to a line's covered ranges. A line
// covers only lines shorter by more than 1e-5, or as long within 1e-5 and
// later; so lines enter the sweep longest first and, among lines all that
// close in length, in their order, each judged against those before it.
void judge_row(std::vector<LineSegment>& recs, const std::vector<std::size_t>& row, int kind, double tol) {
  std::vector<double> lo(row.size()), hi(row.size());
  for (std::size_t k = 0; k < row.size(); ++k) {
    const LineSegment& r = recs[row[k]];
    lo[k] = kind == 0 ? r.x_min : r.y_min;
    hi[k] = kind == 0 ? r.x_max : r.y_max;
  }
  RowCovers covers(std::move(lo), std::move(hi));
  std::vector<std::size_t> order(row.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return recs[row[a]].len > recs[row[b]].len; });
  auto judge = [&](std::size_t x, std::size_t y) { test_pair(recs, std::min(row[x], row[y]), std::max(row[x], row[y]), tol); };
  for (std::size_t lo_k = 0; lo_k < order.size();) {
    // A run of lengths each within 1e-5 of the next.
    std::size_t hi_k = lo_k + 1;
    while (hi_k < order.size() && recs[row[order[hi_k - 1]]].len <= recs[row[order[hi_k]]].len + 1e-5) ++hi_k;
    const double longest = recs[row[order[lo_k]]].len, shortest = recs[row[order[hi_k - 1]]].len;
    if (longest <= shortest + 1e-5) {
      // All alike in length: the order decides.
      std::sort(order.begin() + static_cast<std::ptrdiff_t>(lo_k), order.begin() + static_cast<std::ptrdiff_t>(hi_k));
      for (std::size_t k = lo_k; k < hi_k; ++k) {
        covers.covers_of(order[k], [&](std::size_t l) { judge(l, order[k]); });
        covers.insert(order[k]);
      }
    } else {
      // A chain of lengths wider than 1e-5: roles inside it differ pair by pair.
      for (std::size_t k = lo_k; k < hi_k; ++k) covers.covers_of(order[k], [&](std::size_t l) { judge(l, order[k]); });
      for (std::size_t k = lo_k; k < hi_k; ++k)
        for (std::size_t m = k + 1; m < hi_k; ++m) judge(order[k], order[m]);
      for (std::size_t k = lo_k; k < hi_k; ++k) covers.insert(order[k]);
    }
    lo_k = hi_k;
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
  std::vector<std::size_t> taking_part;
  for (std::size_t ri = 0; ri < recs.size(); ++ri)
    if (takes_part(recs[ri])) taking_part.push_back(ri);
  std::vector<char> paired(recs.size(), 1);
  leave_out_covered_copies(recs, taking_part, tolerance, paired);
  // The pairs inside a row are judged by its sweep; the grid judges the rest.
  // Each record gets a group: its row's number, or a number of its own.
  std::vector<std::size_t> group(recs.size());
  for (std::size_t ri = 0; ri < recs.size(); ++ri) group[ri] = ri;
  if (tolerance >= 0.0) {
    std::vector<std::pair<RowKey, std::size_t>> on_rows;
    for (std::size_t ri : taking_part)
      if (const auto key = row_key(recs[ri])) on_rows.emplace_back(*key, ri);
    std::stable_sort(on_rows.begin(), on_rows.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::pair<RowKey, std::vector<std::size_t>>> rows;
    for (std::size_t lo = 0; lo < on_rows.size();) {
      std::size_t hi = lo + 1;
      while (hi < on_rows.size() && !(on_rows[lo].first < on_rows[hi].first)) ++hi;
      if (hi - lo >= 2) {
        rows.emplace_back(on_rows[lo].first, std::vector<std::size_t>{});
        for (std::size_t k = lo; k < hi; ++k) rows.back().second.push_back(on_rows[k].second);
      }
      lo = hi;
    }
    std::size_t next = recs.size();
    for (const auto& [key, members] : rows) {
      judge_row(recs, members, key.kind, tolerance);
      for (std::size_t ri : members) group[ri] = next;
      ++next;
    }
    // A row takes part in the grid only where something else may match its
    // lines: another row of its kind and Z, or a line out of rows nearly
    // along it, within the tolerance across it (with a margin for rounding).
    auto margin = [&](double v) { return tolerance + 1e-9 * (1.0 + std::abs(v) + tolerance); };
    std::array<std::vector<Range>, 2> along;  // lines out of rows: their spans across, widened
    for (std::size_t ri : taking_part) {
      if (rows.empty()) break;
      if (group[ri] != ri) continue;
      const LineSegment& r = recs[ri];
      for (int kind = 0; kind < 2; ++kind) {
        if (!(std::abs(kind == 0 ? r.ux : r.uy) > 0.9999)) continue;
        const double lo = kind == 0 ? r.y_min : r.x_min, hi = kind == 0 ? r.y_max : r.x_max;
        along[kind].emplace_back(lo - margin(lo), hi + margin(hi));
      }
    }
    std::array<std::vector<double>, 2> reach;  // the furthest widened end of the spans so far
    for (int kind = 0; kind < 2; ++kind) {
      std::sort(along[kind].begin(), along[kind].end());
      for (const Range& sp : along[kind])
        reach[kind].push_back(reach[kind].empty() ? sp.second : std::max(reach[kind].back(), sp.second));
    }
    for (auto it = rows.begin(); it != rows.end(); ++it) {
      const RowKey& key = it->first;
      auto near_row = [&](const RowKey& o) {
        return o.kind == key.kind && o.z == key.z && std::abs(o.across - key.across) <= margin(key.across);
      };
      bool alone = !(it != rows.begin() && near_row(std::prev(it)->first)) &&
                   !(std::next(it) != rows.end() && near_row(std::next(it)->first));
      const auto& spans = along[key.kind];
      const auto k = std::upper_bound(spans.begin(), spans.end(), key.across,
                                      [](double v, const Range& sp) { return v < sp.first; }) - spans.begin();
      if (k > 0 && reach[key.kind][static_cast<std::size_t>(k - 1)] >= key.across) alone = false;
      if (alone)
        for (std::size_t ri : it->second) paired[ri] = 0;
    }
  }
  // (cell, group, record) entries sorted: each cell's run holds its groups'
  // runs, in record order.
  struct Entry {
    std::int64_t ix, iy;
    std::uint32_t group, rec;  // a record takes a hundred bytes: 2^32 of them cannot be held
    bool operator<(const Entry& o) const { return std::tie(ix, iy, group, rec) < std::tie(o.ix, o.iy, o.group, o.rec); }
    bool same_cell(const Entry& o) const { return ix == o.ix && iy == o.iy; }
  };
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
                      static_cast<std::uint32_t>(group[ri]), static_cast<std::uint32_t>(ri)});
    }
  }
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end(),
                         [](const Entry& x, const Entry& y) { return x.same_cell(y) && x.rec == y.rec; }),
             grid.end());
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
  // The pairs of entries [lo, hi) with entries [nlo, nhi) (the same run when
  // nlo == lo), skipping whole blocks of one group.
  auto pair_runs = [&](std::size_t lo, std::size_t hi, std::size_t nlo, std::size_t nhi) {
    const bool same = nlo == lo;
    for (std::size_t g = lo; g < hi;) {
      std::size_t ge = g + 1;
      while (ge < hi && grid[ge].group == grid[g].group) ++ge;
      for (std::size_t h = same ? ge : nlo; h < nhi;) {
        std::size_t he = h + 1;
        while (he < nhi && grid[he].group == grid[h].group) ++he;
        if (grid[h].group != grid[g].group)
          for (std::size_t k = g; k < ge; ++k)
            for (std::size_t m = h; m < he; ++m) consider(grid[k].rec, grid[m].rec);
        h = he;
      }
      g = ge;
    }
  };
  // Each cell with itself and with the four neighbours after it, so that every
  // pair of neighbouring cells is visited once.
  // A neighbour in a fixed direction comes later in the sorted grid as its
  // cell does, so one cursor per direction finds them all.
  constexpr std::int64_t kForward[4][2] = {{0, 1}, {1, -1}, {1, 0}, {1, 1}};
  std::array<std::size_t, 4> cursor{};
  for (std::size_t lo = 0; lo < grid.size();) {
    std::size_t hi = lo + 1;
    while (hi < grid.size() && grid[hi].same_cell(grid[lo])) ++hi;
    pair_runs(lo, hi, lo, hi);
    for (std::size_t d = 0; d < 4; ++d) {
      const std::int64_t ix = grid[lo].ix + kForward[d][0], iy = grid[lo].iy + kForward[d][1];
      std::size_t& nlo = cursor[d];
      while (nlo < grid.size() && std::tie(grid[nlo].ix, grid[nlo].iy) < std::tie(ix, iy)) ++nlo;
      std::size_t nhi = nlo;
      while (nhi < grid.size() && grid[nhi].ix == ix && grid[nhi].iy == iy) ++nhi;
      if (nlo < nhi) pair_runs(lo, hi, nlo, nhi);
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
