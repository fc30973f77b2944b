#include "ops/transform/merge_lines.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <variant>

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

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
// overlapping Z; the covered stretch is the cover's own projection. Gives the
// covered line's record (or none) and the range it got.
std::pair<std::size_t, Range> test_pair(std::vector<LineSegment>& recs, std::size_t ia, std::size_t ib, double tol) {
  constexpr std::pair<std::size_t, Range> kNoRange{static_cast<std::size_t>(-1), Range{}};
  LineSegment& a = recs[ia];
  LineSegment& b = recs[ib];
  const double az0 = std::min(a.start.z, a.end.z), az1 = std::max(a.start.z, a.end.z);
  const double bz0 = std::min(b.start.z, b.end.z), bz1 = std::max(b.start.z, b.end.z);
  if (az1 < bz0 || bz1 < az0) return kNoRange;
  if (b.x_min - tol > a.x_max || a.x_min - tol > b.x_max || b.y_min - tol > a.y_max || a.y_min - tol > b.y_max)
    return kNoRange;
  if (!(std::abs(a.ux * b.ux + a.uy * b.uy) > 0.9999)) return kNoRange;
  auto near_line = [&](const Point3& p) {
    if (a.len2 >= 1e-12) return std::abs(a.dx * (p.y - a.start.y) - a.dy * (p.x - a.start.x)) / a.len <= tol;
    return std::hypot(p.x - a.start.x, p.y - a.start.y) <= tol;
  };
  if (!near_line(b.start) || !near_line(b.end)) return kNoRange;
  LineSegment* c = &a;
  LineSegment* l = &b;
  std::size_t ic = ia;
  if (a.len <= b.len + 1e-5 && b.len <= a.len + 1e-5) {
    const bool b_later = std::pair(b.segment, b.position) > std::pair(a.segment, a.position);
    c = b_later ? &b : &a;
    l = b_later ? &a : &b;
    ic = b_later ? ib : ia;
  } else if (b.len < a.len) {
    c = &b;
    l = &a;
    ic = ib;
  }
  if (c->len2 < 1e-12) return kNoRange;
  auto proj = [&](const Point3& p) { return ((p.x - c->start.x) * c->dx + (p.y - c->start.y) * c->dy) / c->len2; };
  const double t0 = proj(l->start), t1 = proj(l->end);
  const double lo = std::max(std::min(t0, t1), 0.0), hi = std::min(std::max(t0, t1), 1.0);
  if (!(lo < hi - 1e-6)) return kNoRange;
  c->covered.emplace_back(lo, hi);
  // A line that many others cover (a path going back and forth over it)
  // would collect a range per cover; only their union counts, so the list
  // is merged as it grows.
  if (c->covered.size() >= c->compact_at) {
    c->covered = merge_ranges(c->covered);
    c->compact_at = std::max<std::size_t>(64, 2 * c->covered.size());
  }
  return {ic, Range{lo, hi}};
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

// A line's direction as an angle in [0, pi).
double line_angle(const LineSegment& r) {
  const bool flip = r.dy < 0.0 || (r.dy == 0.0 && r.dx < 0.0);
  return std::atan2(flip ? -r.dy : r.dy, flip ? -r.dx : r.dx);
}

// Directions fall in bins of pi / 216 = 0.01454 rad, wider than acos(0.9999)
// = 0.01414 rad: lines whose bins are not neighbours (bin 0 neighbours the
// last) never match.
constexpr int kBins = 216;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBinWidth = kPi / kBins;

int direction_bin(const LineSegment& r) {
  return static_cast<int>(std::floor(line_angle(r) / kBinWidth + 0.5)) % kBins;
}

std::int64_t floor_to_int(double v) {
  return static_cast<std::int64_t>(std::clamp(std::floor(v), -9.0e18, 9.0e18));
}

// The lines of one sweep filed in strips across its direction (a line in
// every strip its ends span), each strip's lines in order of their lower end
// along it, over which a tree keeps the inserted line reaching furthest.
class StripCovers {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // lo and hi: a line's positions along; first and last: the strips it spans.
  StripCovers(const std::vector<double>& lo, const std::vector<double>& hi, const std::vector<std::int64_t>& first,
              const std::vector<std::int64_t>& last)
      : lo_(lo), hi_(hi) {
    const std::size_t n = lo.size();
    struct Item {
      std::int64_t strip;
      std::size_t line;
    };
    std::vector<Item> items;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += static_cast<std::size_t>(last[i] - first[i]) + 1;
    items.reserve(count);
    for (std::size_t i = 0; i < n; ++i)
      for (std::int64_t j = first[i];; ++j) {
        items.push_back({j, i});
        if (j == last[i]) break;
      }
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
      return a.strip != b.strip ? a.strip < b.strip : lo_[a.line] < lo_[b.line];
    });
    line_of_.resize(items.size());
    std::vector<std::size_t> per_line(n + 1, 0);
    for (std::size_t k = 0; k < items.size(); ++k) {
      line_of_[k] = items[k].line;
      ++per_line[items[k].line + 1];
      if (k == 0 || items[k].strip != items[k - 1].strip) {
        strips_.push_back(items[k].strip);
        begin_.push_back(k);
      }
    }
    begin_.push_back(items.size());
    for (std::size_t s = 0; s + 1 < begin_.size(); ++s) {
      std::size_t size = 1;
      while (size < begin_[s + 1] - begin_[s]) size *= 2;
      size_.push_back(size);
      tree_at_.push_back(tree_.size());
      tree_.resize(tree_.size() + 2 * size, kNone);
    }
    for (std::size_t i = 0; i < n; ++i) per_line[i + 1] += per_line[i];
    entry_at_ = per_line;
    entries_.resize(items.size());
    std::vector<std::size_t> fill(per_line.begin(), per_line.end() - 1);
    for (std::size_t s = 0; s < strips_.size(); ++s)
      for (std::size_t k = begin_[s]; k < begin_[s + 1]; ++k) entries_[fill[line_of_[k]]++] = {s, k - begin_[s]};
  }

  void insert(std::size_t i) { put(i, i); }
  void remove(std::size_t i) { put(i, kNone); }

  // The strips [first, last] as positions in the list of strips.
  std::pair<std::size_t, std::size_t> strips_between(std::int64_t first, std::int64_t last) const {
    return {static_cast<std::size_t>(std::lower_bound(strips_.begin(), strips_.end(), first) - strips_.begin()),
            static_cast<std::size_t>(std::upper_bound(strips_.begin(), strips_.end(), last) - strips_.begin())};
  }

  // Of the inserted lines in strips [s0, s1) whose lower end is at most x,
  // the one reaching furthest.
  std::size_t furthest_from(std::pair<std::size_t, std::size_t> strips, double x) const {
    std::size_t out = kNone;
    for (std::size_t s = strips.first; s < strips.second; ++s) {
      const std::size_t* t = &tree_[tree_at_[s]];
      std::size_t l = size_[s], r = size_[s] + starting_after(s, x);
      for (; l < r; l /= 2, r /= 2) {
        if (l & 1) take_furthest(out, t[l++]);
        if (r & 1) take_furthest(out, t[--r]);
      }
    }
    return out;
  }

  // Every inserted line in the strips whose lower end is at most x and which
  // reaches y (a line spanning several strips once for each).
  template <typename Visit>
  void each_reaching(std::pair<std::size_t, std::size_t> strips, double x, double y, Visit&& visit) const {
    for (std::size_t s = strips.first; s < strips.second; ++s)
      report(&tree_[tree_at_[s]], 1, 0, size_[s], starting_after(s, x), y, visit);
  }

  // Of the inserted lines in strips [s0, s1) whose lower end is beyond x,
  // the one starting first.
  std::size_t first_after(std::pair<std::size_t, std::size_t> strips, double x) const {
    std::size_t out = kNone;
    for (std::size_t s = strips.first; s < strips.second; ++s) {
      const std::size_t* t = &tree_[tree_at_[s]];
      const std::size_t size = size_[s], from = starting_after(s, x);
      if (from >= size) continue;
      std::size_t k = from + size;
      if (t[k] == kNone) {
        // Up to the nearest subtree to the right holding a line, then down
        // to its first one.
        while (k > 1 && ((k & 1) || t[k + 1] == kNone)) k /= 2;
        if (k <= 1) continue;
        for (k = k + 1; k < size;) k = t[2 * k] != kNone ? 2 * k : 2 * k + 1;
      }
      const std::size_t line = t[k];
      if (out == kNone || lo_[line] < lo_[out]) out = line;
    }
    return out;
  }

 private:
  void take_furthest(std::size_t& out, std::size_t v) const {
    if (v != kNone && (out == kNone || hi_[v] > hi_[out])) out = v;
  }

  // The position in strip s of its first line whose lower end is beyond x.
  std::size_t starting_after(std::size_t s, double x) const {
    const auto from = line_of_.begin() + static_cast<std::ptrdiff_t>(begin_[s]);
    const auto to = line_of_.begin() + static_cast<std::ptrdiff_t>(begin_[s + 1]);
    return static_cast<std::size_t>(
        std::upper_bound(from, to, x, [&](double q, std::size_t i) { return q < lo_[i]; }) - from);
  }

  template <typename Visit>
  void report(const std::size_t* t, std::size_t node, std::size_t nl, std::size_t nr, std::size_t to, double y,
              Visit& visit) const {
    if (to <= nl || t[node] == kNone || hi_[t[node]] < y) return;
    if (nr - nl == 1) {
      visit(t[node]);
      return;
    }
    const std::size_t mid = (nl + nr) / 2;
    report(t, 2 * node, nl, mid, to, y, visit);
    report(t, 2 * node + 1, mid, nr, to, y, visit);
  }

  void put(std::size_t i, std::size_t value) {
    for (std::size_t e = entry_at_[i]; e < entry_at_[i + 1]; ++e) {
      const auto [s, pos] = entries_[e];
      std::size_t* t = &tree_[tree_at_[s]];
      std::size_t k = pos + size_[s];
      t[k] = value;
      for (k /= 2; k >= 1; k /= 2) {
        const std::size_t l = t[2 * k], r = t[2 * k + 1];
        t[k] = l == kNone ? r : r == kNone ? l : hi_[r] > hi_[l] ? r : l;
      }
    }
  }

  const std::vector<double>& lo_;
  const std::vector<double>& hi_;
  std::vector<std::size_t> line_of_;  // by strip, then lower end
  std::vector<std::int64_t> strips_;
  std::vector<std::size_t> begin_, size_, tree_at_, tree_;
  std::vector<std::size_t> entry_at_;                          // a line's entries: [entry_at_[i], entry_at_[i + 1])
  std::vector<std::pair<std::size_t, std::size_t>> entries_;  // (strip, position in it)
};

// The lines of one direction bin at one Z (flagged in `judged`) are judged
// against those of it and of its two neighbours (`members`, record order).
// A line is covered only by lines longer by more than 1e-5, or as long within
// 1e-5 and earlier; so lines enter a sweep along the bin's direction longest
// first (in their order among lines that close in length), and each is
// judged against lines already in. A matching cover lies within the tolerance
// of the line (a little more for the cover's turn), so only the strips across
// within that reach hold its covers; of these, the sweep judges, from the
// line's lower end on, the cover reaching furthest over the first stretch
// still open, or jumps to where the next cover starts. A line not judged lies
// inside a stretch already covered, so its range changes nothing, whether it
// matches or not. Positions along the bin's direction differ from those of a
// projection onto a line turned from it by less than delta.

// Where the members of a bin lie along the bin's direction and across it.
struct BinExtent {
  double ux = 0.0, uy = 0.0;
  std::vector<double> lo, hi, across_lo, across_hi;
  std::vector<std::int64_t> first, last;  // the strips a line spans
  double rounding = 0.0, reach_across = 0.0, strip = 0.0;

  double along(const Point3& p) const { return p.x * ux + p.y * uy; }
  double across(const Point3& p) const { return p.y * ux - p.x * uy; }
};

BinExtent measure_bin(const std::vector<LineSegment>& recs, const std::vector<std::size_t>& members, double angle,
                      double tol, double cell) {
  BinExtent e;
  e.ux = std::cos(angle);
  e.uy = std::sin(angle);
  const std::size_t n = members.size();
  e.lo.resize(n);
  e.hi.resize(n);
  e.across_lo.resize(n);
  e.across_hi.resize(n);
  double reach = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const LineSegment& r = recs[members[k]];
    e.lo[k] = std::min(e.along(r.start), e.along(r.end));
    e.hi[k] = std::max(e.along(r.start), e.along(r.end));
    e.across_lo[k] = std::min(e.across(r.start), e.across(r.end));
    e.across_hi[k] = std::max(e.across(r.start), e.across(r.end));
    reach = std::max({reach, std::abs(r.start.x), std::abs(r.start.y), std::abs(r.end.x), std::abs(r.end.y)});
  }
  // A point of a matching cover over the line lies within tol / 0.9999 of
  // it; the rest is for rounding.
  e.rounding = 1e-9 * (1.0 + reach + std::abs(tol));
  e.reach_across = tol * 1.0002 + e.rounding;
  // Strips no narrower than a sixteenth of a grid cell, so a line spans no
  // more strips than it has grid samples.
  e.strip = std::max(e.reach_across, cell / 16.0);
  e.first.resize(n);
  e.last.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    e.first[k] = floor_to_int(e.across_lo[k] / e.strip);
    e.last[k] = floor_to_int(e.across_hi[k] / e.strip);
  }
  return e;
}

class BinSweep {
 public:
  BinSweep(std::vector<LineSegment>& recs, const std::vector<std::size_t>& members, const std::vector<char>& judged,
           double angle, double tol, double cell)
      : recs_(recs),
        members_(members),
        judged_(judged),
        tol_(tol),
        e_(measure_bin(recs, members, angle, tol, cell)),
        covers_(e_.lo, e_.hi, e_.first, e_.last),
        stamp_(members.size(), 0) {}

  // Lines enter longest first; within a run of lengths each within 1e-5 of
  // the next, the run's shape decides how they enter.
  void run() {
    const std::size_t n = members_.size();
    order_.resize(n);
    for (std::size_t k = 0; k < n; ++k) order_[k] = k;
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t x, std::size_t y) { return recs_[members_[x]].len > recs_[members_[y]].len; });
    for (std::size_t lo_k = 0; lo_k < n;) {
      std::size_t hi_k = lo_k + 1;
      while (hi_k < n && len(hi_k - 1) <= len(hi_k) + 1e-5) ++hi_k;
      if (len(lo_k) <= len(hi_k - 1) + 1e-5)
        enter_alike(lo_k, hi_k);
      else
        enter_chain(lo_k, hi_k);
      lo_k = hi_k;
    }
  }

 private:
  // Lines judged with all the others over a stretch of the line judged now.
  static constexpr std::size_t kFailed = 32;

  // The line judged now, and the union of its covered ranges.
  struct Line {
    std::size_t c = 0, rec = 0;
    double s0 = 0.0, s1 = 0.0, a = 0.0, b = 0.0, delta = 0.0;
    std::pair<std::size_t, std::size_t> strips;
    std::vector<Range> merged;
  };

  double len(std::size_t k) const { return recs_[members_[order_[k]]].len; }

  std::pair<std::size_t, Range> judge(std::size_t x, std::size_t y) {
    return test_pair(recs_, std::min(members_[x], members_[y]), std::max(members_[x], members_[y]), tol_);
  }

  // All alike in length: the order decides.
  void enter_alike(std::size_t lo_k, std::size_t hi_k) {
    std::sort(order_.begin() + static_cast<std::ptrdiff_t>(lo_k), order_.begin() + static_cast<std::ptrdiff_t>(hi_k));
    for (std::size_t k = lo_k; k < hi_k; ++k) {
      if (judged_[order_[k]]) judge_covers_of(order_[k]);
      covers_.insert(order_[k]);
    }
  }

  // A chain of lengths wider than 1e-5: a line enters once it is longer by
  // more than 1e-5 than the line judged, and each line is judged pair by pair
  // with the shorter ones within 1e-5 of it (test_pair gives the roles).
  void enter_chain(std::size_t lo_k, std::size_t hi_k) {
    std::size_t in = lo_k;
    for (std::size_t k = lo_k; k < hi_k; ++k) {
      while (in < k && !(len(in) <= len(k) + 1e-5)) covers_.insert(order_[in++]);
      for (std::size_t m = k + 1; m < hi_k && len(k) <= len(m) + 1e-5; ++m)
        if (judged_[order_[m]] || judged_[order_[k]]) judge(order_[m], order_[k]);
      if (judged_[order_[k]]) judge_covers_of(order_[k]);
    }
    while (in < hi_k) covers_.insert(order_[in++]);
  }

  void judge_covers_of(std::size_t c) {
    const LineSegment& r = recs_[members_[c]];
    line_.c = c;
    line_.rec = members_[c];
    line_.s0 = e_.along(r.start);
    line_.s1 = e_.along(r.end);
    line_.a = std::min(line_.s0, line_.s1);
    line_.b = std::max(line_.s0, line_.s1);
    line_.delta = 2.0 * e_.reach_across * std::abs(r.ux * e_.uy - r.uy * e_.ux) + e_.rounding;
    line_.strips = covers_.strips_between(floor_to_int((e_.across_lo[c] - e_.reach_across) / e_.strip),
                                          floor_to_int((e_.across_hi[c] + e_.reach_across) / e_.strip));
    line_.merged = merge_ranges(r.covered);
    place();
    judged_now_.clear();
    ++stamp_now_;
    walk();
    for (std::size_t l : judged_now_) covers_.insert(l);
  }

  // The line's covered stretches (their union as merging gives it) along the
  // sweep, narrowed by the rounding inside the line; a stretch that reaches
  // an end of the line holds it.
  void place() {
    const double s0 = line_.s0, s1 = line_.s1;
    covered_along_.clear();
    for (const Range& u : line_.merged) {
      double p = u.first <= 0.0 ? s0 : s0 + u.first * (s1 - s0);
      double q = u.second >= 1.0 ? s1 : s0 + u.second * (s1 - s0);
      if (p > q) std::swap(p, q);
      if (p != line_.a) p += e_.rounding;
      if (q != line_.b) q -= e_.rounding;
      if (p <= q) covered_along_.emplace_back(p, q);
    }
    if (s1 < s0) std::reverse(covered_along_.begin(), covered_along_.end());
  }

  // Judges line l over the line judged now; true when that got a range.
  bool judge_one(std::size_t l) {
    const auto [got, range] = judge(l, line_.c);
    if (got != line_.rec) return false;
    join(range);
    place();
    return true;
  }

  // Joined into the union as merging joins it: ranges less than 1e-6 apart
  // become one.
  void join(const Range& range) {
    std::vector<Range>& merged = line_.merged;
    auto from = std::lower_bound(merged.begin(), merged.end(), range.first,
                                 [](const Range& u, double v) { return u.second + 1e-6 < v; });
    auto to = from;
    Range joined = range;
    while (to != merged.end() && to->first <= range.second + 1e-6) {
      joined.first = std::min(joined.first, to->first);
      joined.second = std::max(joined.second, to->second);
      ++to;
    }
    merged.insert(merged.erase(from, to), joined);
  }

  // x: the first point still open; lower ends up to `starts` reach it (after
  // a jump, the line jumped to).
  void walk() {
    const double b = line_.b, delta = line_.delta;
    double x = line_.a, starts = -INFINITY;
    std::size_t failed = 0;
    for (;;) {
      const auto in = std::lower_bound(covered_along_.begin(), covered_along_.end(), x,
                                       [](const Range& u, double v) { return u.second < v; });
      if (in != covered_along_.end() && in->first <= x) {
        if (in->second >= b) break;
        x = in->second;
      }
      if (x > b) break;
      starts = std::max(starts, x + delta);
      const std::size_t cover = covers_.furthest_from(line_.strips, starts);
      if (cover != StripCovers::kNone && e_.hi[cover] + delta >= x) {
        covers_.remove(cover);
        judged_now_.push_back(cover);
        if (stamp_[cover] == stamp_now_) continue;  // judged with all lines over a stretch
        if (judge_one(cover)) {
          failed = 0;
        } else if (++failed >= kFailed) {
          if (judge_all_open_from(x)) break;
          failed = 0;
        }
        continue;
      }
      const std::size_t next = covers_.first_after(line_.strips, starts);
      if (next == StripCovers::kNone) break;
      x = std::max(x, e_.lo[next] - delta);
      starts = e_.lo[next];
    }
  }

  // Many lines here fail to match (they turn away or lie off the line):
  // every line meeting the stretch open from x is judged at once, cheaper
  // than taking them one by one. Moves x past the stretch; true when that
  // reaches the line's end.
  bool judge_all_open_from(double& x) {
    const auto after = std::upper_bound(covered_along_.begin(), covered_along_.end(), x,
                                        [](double v, const Range& u) { return v < u.first; });
    const double end = after == covered_along_.end() ? line_.b : after->first;
    covers_.each_reaching(line_.strips, end + line_.delta, x - line_.delta, [&](std::size_t l) {
      if (stamp_[l] == stamp_now_) return;
      stamp_[l] = stamp_now_;
      judge_one(l);
    });
    if (end >= line_.b) return true;
    x = end;
    return false;
  }

  std::vector<LineSegment>& recs_;
  const std::vector<std::size_t>& members_;
  const std::vector<char>& judged_;
  const double tol_;
  const BinExtent e_;
  StripCovers covers_;
  std::vector<std::size_t> order_;
  Line line_;
  std::vector<Range> covered_along_;
  std::vector<std::size_t> judged_now_;
  std::vector<std::size_t> stamp_;
  std::size_t stamp_now_ = 0;
};

void sweep_bin(std::vector<LineSegment>& recs, const std::vector<std::size_t>& members,
               const std::vector<char>& judged, double angle, double tol, double cell) {
  BinSweep(recs, members, judged, angle, tol, cell).run();
}

// Lines with a direction (squared length at least 1e-12) at one Z are judged
// by sweeps, a bin of directions at a time; they get the flag `swept`. Two of
// them at one Z whose bins are neighbours meet in a sweep, and no other two
// can match.
void sweep_lines(std::vector<LineSegment>& recs, const std::vector<std::size_t>& taking_part, double tol, double cell,
                 std::vector<char>& swept) {
  struct Item {
    double z;
    int bin;
    std::size_t rec;
  };
  std::vector<Item> items;
  for (std::size_t ri : taking_part) {
    const LineSegment& r = recs[ri];
    if (r.len2 < 1e-12 || r.start.z != r.end.z) continue;
    items.push_back({r.start.z + 0.0, direction_bin(r), ri});
    swept[ri] = 1;
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return std::tie(a.z, a.bin, a.rec) < std::tie(b.z, b.bin, b.rec); });
  std::vector<std::size_t> members;
  std::vector<char> judged;
  std::vector<std::pair<std::size_t, char>> merged;
  // Each bin's run of items at the Z at hand, and the bins that have one.
  std::vector<std::pair<std::size_t, std::size_t>> run(kBins, {0, 0});
  std::vector<int> bins;
  for (std::size_t z_lo = 0; z_lo < items.size();) {
    std::size_t z_hi = z_lo + 1;
    while (z_hi < items.size() && items[z_hi].z == items[z_lo].z) ++z_hi;
    bins.clear();
    for (std::size_t k = z_lo; k < z_hi;) {
      std::size_t e = k + 1;
      while (e < z_hi && items[e].bin == items[k].bin) ++e;
      run[static_cast<std::size_t>(items[k].bin)] = {k, e};
      bins.push_back(items[k].bin);
      k = e;
    }
    for (int bin : bins) {
      merged.clear();
      for (int d : {-1, 0, 1}) {
        const auto [n0, n1] = run[static_cast<std::size_t>((bin + d + kBins) % kBins)];
        for (std::size_t k = n0; k < n1; ++k) merged.emplace_back(items[k].rec, d == 0);
      }
      if (merged.size() < 2) continue;
      std::sort(merged.begin(), merged.end());
      members.clear();
      judged.clear();
      for (const auto& [rec, own] : merged) {
        members.push_back(rec);
        judged.push_back(own);
      }
      sweep_bin(recs, members, judged, bin * kBinWidth, tol, cell);
    }
    for (int bin : bins) run[static_cast<std::size_t>(bin)] = {0, 0};
    z_lo = z_hi;
  }
}

// A swept line stays in the grid only where a line that no sweep judges comes
// within the tolerance of its box (with a margin for rounding): the grid
// pairs them.
void leave_swept_lines_out(const std::vector<LineSegment>& recs, const std::vector<std::size_t>& taking_part,
                           const std::vector<char>& swept, double tol, std::vector<char>& paired) {
  namespace bg = boost::geometry;
  namespace bgi = boost::geometry::index;
  using P = bg::model::point<double, 2, bg::cs::cartesian>;
  using Box = bg::model::box<P>;
  std::vector<Box> boxes;
  for (std::size_t ri : taking_part)
    if (paired[ri] && !swept[ri])
      boxes.emplace_back(P(recs[ri].x_min, recs[ri].y_min), P(recs[ri].x_max, recs[ri].y_max));
  const bgi::rtree<Box, bgi::rstar<16>> tree(boxes.begin(), boxes.end());
  auto widened = [&](double v) { return tol + 1e-9 * (1.0 + std::abs(v) + std::abs(tol)); };
  for (std::size_t ri : taking_part) {
    if (!swept[ri] || !paired[ri]) continue;
    const LineSegment& r = recs[ri];
    const Box q(P(r.x_min - widened(r.x_min), r.y_min - widened(r.y_min)),
                P(r.x_max + widened(r.x_max), r.y_max + widened(r.y_max)));
    if (boxes.empty() || tree.qbegin(bgi::intersects(q)) == tree.qend()) paired[ri] = 0;
  }
}

// A line of length up to 1e-9 has no direction and never matches.
bool takes_part(const LineSegment& r) { return r.len > 1e-9; }

// Only segments of a MoveTo followed by LineTos take part.
bool only_lines(const std::vector<std::size_t>& seg, const std::vector<OpNode>& c) {
  if (seg.size() < 2 || !std::holds_alternative<cmd::MoveTo>(c[seg[0]].category)) return false;
  return std::all_of(seg.begin() + 1, seg.end(),
                     [&](std::size_t i) { return std::holds_alternative<cmd::LineTo>(c[i].category); });
}

LineSegment make_record(const Point3& start, const Point3& end, std::size_t segment, std::size_t position) {
  LineSegment r;
  r.start = start;
  r.end = end;
  r.segment = segment;
  r.position = position;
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
  return r;
}

// A record for each line of the segments that take part; `record_of` maps a
// command to its record (or -1).
std::vector<LineSegment> collect_lines(const Ops& ops, const std::vector<std::vector<std::size_t>>& segments,
                                       std::vector<std::ptrdiff_t>& record_of) {
  const auto& c = ops.cmds();
  std::vector<LineSegment> recs;
  record_of.assign(c.size(), -1);
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const auto& seg = segments[s];
    if (!only_lines(seg, c)) continue;
    for (std::size_t k = 1; k < seg.size(); ++k) {
      const Point3 start = *c[seg[k - 1]].end(), end = *c[seg[k]].end();
      if (!finite(start) || !finite(end))
        throw lib::ValueError("merge_overlapping_lines needs finite coordinates (command " + std::to_string(seg[k]) +
                              ")");
      record_of[seg[k]] = static_cast<std::ptrdiff_t>(recs.size());
      recs.push_back(make_record(start, end, s, k));
    }
  }
  return recs;
}

// The grid entries the lines taking part would make, samples `step` apart.
double grid_entries(const std::vector<LineSegment>& recs, double step) {
  double entries = 0.0;
  for (const LineSegment& r : recs)
    if (takes_part(r)) entries += std::floor(r.len / step) + 2.0;
  return entries;
}

// The pairs of swept lines are the sweeps'; the grid judges the rest. Each
// record gets a group: one for all swept lines, or one of its own.
std::vector<std::size_t> sweep_groups(std::vector<LineSegment>& recs, const std::vector<std::size_t>& taking_part,
                                      double tolerance, double cell, std::vector<char>& paired) {
  std::vector<std::size_t> group(recs.size());
  for (std::size_t ri = 0; ri < recs.size(); ++ri) group[ri] = ri;
  if (tolerance >= 0.0) {
    std::vector<char> swept(recs.size(), 0);
    sweep_lines(recs, taking_part, tolerance, cell, swept);
    for (std::size_t ri = 0; ri < recs.size(); ++ri)
      if (swept[ri]) group[ri] = recs.size();
    leave_swept_lines_out(recs, taking_part, swept, tolerance, paired);
  }
  return group;
}

// (cell, group, record) entries sorted: each cell's run holds its groups'
// runs, in record order.
struct GridEntry {
  std::int64_t ix, iy;
  std::uint32_t group, rec;  // a record takes a hundred bytes: 2^32 of them cannot be held
  bool operator<(const GridEntry& o) const {
    return std::tie(ix, iy, group, rec) < std::tie(o.ix, o.iy, o.group, o.rec);
  }
  bool same_cell(const GridEntry& o) const { return ix == o.ix && iy == o.iy; }
};

// Each line goes into the cells its samples fall in, half a cell apart; a
// match lies within the tolerance, under a tenth of a cell, so its samples
// fall in the same cells or their neighbours, which the pairing visits.
std::vector<GridEntry> fill_grid(const std::vector<LineSegment>& recs, const std::vector<std::size_t>& taking_part,
                                 const std::vector<char>& paired, const std::vector<std::size_t>& group, double cell,
                                 double entries) {
  const double step = cell / 2.0;
  std::vector<GridEntry> grid;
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
                         [](const GridEntry& x, const GridEntry& y) { return x.same_cell(y) && x.rec == y.rec; }),
             grid.end());
  return grid;
}

// Judges the pairs of lines that share a cell or sit in neighbouring ones.
// A pair that shares several cells is judged at each of them: judging it
// again only repeats a covered range, which the union of a line's ranges
// absorbs, and remembering the judged pairs cost more memory than the lines
// (parallel lines stacked in one cell make a pair of every two).
class GridPairing {
 public:
  GridPairing(std::vector<LineSegment>& recs, const std::vector<GridEntry>& grid, double tolerance)
      : recs_(recs), grid_(grid), tolerance_(tolerance), group_end_(grid.size()) {
    // Where a cell's run of one group ends: the pairs inside a group are the
    // sweep's, so the pairing jumps over them.
    for (std::size_t i = grid.size(); i-- > 0;)
      group_end_[i] = i + 1 < grid.size() && grid[i + 1].same_cell(grid[i]) && grid[i + 1].group == grid[i].group
                          ? group_end_[i + 1]
                          : static_cast<std::uint32_t>(i + 1);
  }

  // A neighbour in a fixed direction comes later in the sorted grid as its
  // cell does, so one cursor per direction finds them all.
  void run() {
    constexpr std::int64_t kForward[4][2] = {{0, 1}, {1, -1}, {1, 0}, {1, 1}};
    std::array<std::size_t, 4> cursor{};
    for (std::size_t lo = 0; lo < grid_.size();) {
      std::size_t hi = lo + 1;
      while (hi < grid_.size() && grid_[hi].same_cell(grid_[lo])) ++hi;
      pair_runs(lo, hi, lo, hi);
      for (std::size_t d = 0; d < 4; ++d) {
        const std::int64_t ix = grid_[lo].ix + kForward[d][0], iy = grid_[lo].iy + kForward[d][1];
        std::size_t& nlo = cursor[d];
        while (nlo < grid_.size() && std::tie(grid_[nlo].ix, grid_[nlo].iy) < std::tie(ix, iy)) ++nlo;
        std::size_t nhi = nlo;
        while (nhi < grid_.size() && grid_[nhi].ix == ix && grid_[nhi].iy == iy) ++nhi;
        if (nlo < nhi) pair_runs(lo, hi, nlo, nhi);
      }
      lo = hi;
    }
  }

 private:
  // Only lines close to parallel (|cos| above 0.9999) can match.
  void consider(std::size_t x, std::size_t y) {
    if (x == y) return;
    const std::size_t a = std::min(x, y), b = std::max(x, y);
    const LineSegment &ra = recs_[a], &rb = recs_[b];
    if (!(std::abs(ra.ux * rb.ux + ra.uy * rb.uy) > 0.9999)) return;
    test_pair(recs_, a, b, tolerance_);
  }

  // The pairs of entries [lo, hi) with entries [nlo, nhi) (the same run when
  // nlo == lo).
  void pair_runs(std::size_t lo, std::size_t hi, std::size_t nlo, std::size_t nhi) {
    const bool same = nlo == lo;
    for (std::size_t k = lo; k < hi; ++k) {
      const std::uint32_t g = grid_[k].group;
      for (std::size_t m = same ? k + 1 : nlo; m < nhi;) {
        if (grid_[m].group == g) {
          m = group_end_[m];
          continue;
        }
        consider(grid_[k].rec, grid_[m].rec);
        ++m;
      }
    }
  }

  std::vector<LineSegment>& recs_;
  const std::vector<GridEntry>& grid_;
  const double tolerance_;
  std::vector<std::uint32_t> group_end_;
};

// The program again, each covered stretch of a line turned into travel.
class UncoveredRewrite {
 public:
  UncoveredRewrite(const std::vector<LineSegment>& recs, const std::vector<std::ptrdiff_t>& record_of,
                   double tolerance)
      : recs_(recs), record_of_(record_of), tolerance_(tolerance) {}

  Ops run(const Ops& input, const std::vector<std::vector<std::size_t>>& segments) {
    for (const auto& seg : segments)
      for (std::size_t i : seg) {
        if (record_of_[i] >= 0)
          put_line(recs_[static_cast<std::size_t>(record_of_[i])], input[i]);
        else
          put_other(input[i]);
      }
    return std::move(out_);
  }

 private:
  void travel_if_needed(const Point3& p) {
    if (!pen_down_ || dist3(p, last_) > 1e-5) out_.move_to(p.x, p.y, p.z);
  }

  // A covered line keeps its open stretches longer than half the tolerance.
  void put_line(const LineSegment& r, const OpNode& n) {
    if (!r.covered.empty()) {
      const std::size_t from = out_.size();
      for (const Range& u : get_uncovered(r.covered)) {
        if ((u.second - u.first) * r.len <= tolerance_ / 2.0) continue;
        const Point3 p0 = lerp(r.start, r.end, u.first), p1 = lerp(r.start, r.end, u.second);
        travel_if_needed(p0);
        out_.line_to(p1.x, p1.y, p1.z);
        pen_down_ = true;
        last_ = p1;
      }
      carry_state(out_, from, n);
    } else {
      travel_if_needed(r.start);
      out_.push(n.clone());
      pen_down_ = true;
      last_ = r.end;
    }
    cur_ = r.end;
    any_moved_ = true;
  }

  // A cut that follows a shortened line starts from its own start point.
  void put_other(const OpNode& n) {
    if (n.is_cutting() && any_moved_) {
      travel_if_needed(cur_);
      pen_down_ = true;
      last_ = cur_;
    }
    out_.push(n.clone());
    if (n.is_moving()) {
      cur_ = *n.end();
      pen_down_ = true;
      last_ = cur_;
      any_moved_ = true;
    }
  }

  const std::vector<LineSegment>& recs_;
  const std::vector<std::ptrdiff_t>& record_of_;
  const double tolerance_;
  Ops out_;
  bool pen_down_ = false, any_moved_ = false;
  Point3 last_{}, cur_{};
};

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
  std::vector<std::ptrdiff_t> record_of;
  std::vector<LineSegment> recs = collect_lines(ops, segments, record_of);
  // A cell ten tolerances wide, so a match lies within a tenth of one.
  const double cell = std::max(10.0 * tolerance, 1.0);
  const double entries = grid_entries(recs, cell / 2.0);
  lib::require_count_at_most(entries, static_cast<double>(kMaxMergeGridEntries), "merge_overlapping_lines grid cells");
  ops.preload_state();
  if (recs.empty()) return;
  std::vector<std::size_t> taking_part;
  for (std::size_t ri = 0; ri < recs.size(); ++ri)
    if (takes_part(recs[ri])) taking_part.push_back(ri);
  std::vector<char> paired(recs.size(), 1);
  leave_out_covered_copies(recs, taking_part, tolerance, paired);
  const std::vector<std::size_t> group = sweep_groups(recs, taking_part, tolerance, cell, paired);
  GridPairing(recs, fill_grid(recs, taking_part, paired, group, cell, entries), tolerance).run();
  if (std::none_of(recs.begin(), recs.end(), [](const LineSegment& r) { return !r.covered.empty(); })) return;
  const Ops input = ops;
  ops.replace_with(UncoveredRewrite(recs, record_of, tolerance).run(input, segments));
}

}  // namespace tolvik::ops::transform
