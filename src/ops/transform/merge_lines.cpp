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

// Lines lying nearly on one line, at one Z. A line is covered only by lines
// longer by more than 1e-5, or as long within 1e-5 and earlier; so lines
// enter a sweep longest first (in their order among lines that close in
// length), and each is judged against the lines already in: the one reaching
// furthest over its start and the one reaching furthest over its end, then
// every line over a stretch of it that those leave open. Any other line lies
// inside the ranges found, so its range changes nothing, whether it matches
// or not. Positions are taken along the cluster's own direction; the order
// they give differs from the one of a line's projection only within eta.
// Judging every pair grew as the square of the lines on one line.
class ClusterCovers {
 public:
  // lo and hi: the lines' smaller and larger position along the cluster.
  ClusterCovers(std::vector<double> lo, std::vector<double> hi) : lo_(std::move(lo)), hi_(std::move(hi)) {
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
    // Over lo order the inserted line of largest hi; over hi order the one
    // of smallest lo.
    max_hi_.assign(2 * size_, kNone);
    min_lo_.assign(2 * size_, kNone);
  }

  void insert(std::size_t i) {
    set(max_hi_, rank_lo_[i], i, [&](std::size_t a, std::size_t b) { return hi_[a] > hi_[b]; });
    set(min_lo_, rank_hi_[i], i, [&](std::size_t a, std::size_t b) { return lo_[a] < lo_[b]; });
  }

  // The inserted lines reaching furthest over line c's lower and upper end.
  template <typename Visit>
  void end_covers(std::size_t c, Visit&& visit) const {
    const double a = lo_[c], b = hi_[c];
    const std::size_t left = best(max_hi_, 0, upper(by_lo_, lo_, a), [&](std::size_t x, std::size_t y) { return hi_[x] > hi_[y]; });
    if (left != kNone && hi_[left] > a) {
      visit(left);
      if (hi_[left] >= b) return;
    }
    const std::size_t right = best(min_lo_, lower(by_hi_, hi_, b), by_hi_.size(),
                                   [&](std::size_t x, std::size_t y) { return lo_[x] < lo_[y]; });
    if (right != kNone && lo_[right] < b) visit(right);
  }

  // Every inserted line meeting [a, b].
  template <typename Visit>
  void meeting(double a, double b, Visit&& visit) const {
    report_reaching(1, 0, size_, upper(by_lo_, lo_, b), a, visit);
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

  // Every inserted line at lo-order positions [0, to) whose hi reaches a.
  template <typename Visit>
  void report_reaching(std::size_t node, std::size_t nl, std::size_t nr, std::size_t to, double a, Visit& visit) const {
    if (to <= nl || max_hi_[node] == kNone || hi_[max_hi_[node]] < a) return;
    if (nr - nl == 1) {
      visit(max_hi_[node]);
      return;
    }
    const std::size_t mid = (nl + nr) / 2;
    report_reaching(2 * node, nl, mid, to, a, visit);
    report_reaching(2 * node + 1, mid, nr, to, a, visit);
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
  std::vector<std::size_t> max_hi_, min_lo_;
};

// A line's direction as an angle in [0, pi).
double line_angle(const LineSegment& r) {
  const bool flip = r.dy < 0.0 || (r.dy == 0.0 && r.dx < 0.0);
  return std::atan2(flip ? -r.dy : r.dy, flip ? -r.dx : r.dx);
}

// Judges the pairs of one cluster (records in their order) that can add to a
// line's covered ranges; u is the cluster's direction.
void judge_cluster(std::vector<LineSegment>& recs, const std::vector<std::size_t>& cluster, double ux, double uy,
                   double tol) {
  auto along = [&](const Point3& p) { return p.x * ux + p.y * uy; };
  auto across = [&](const Point3& p) { return p.y * ux - p.x * uy; };
  std::vector<double> lo(cluster.size()), hi(cluster.size());
  double across_min = INFINITY, across_max = -INFINITY, turn = 0.0, reach = 0.0;
  for (std::size_t k = 0; k < cluster.size(); ++k) {
    const LineSegment& r = recs[cluster[k]];
    lo[k] = std::min(along(r.start), along(r.end));
    hi[k] = std::max(along(r.start), along(r.end));
    for (const Point3* p : {&r.start, &r.end}) {
      across_min = std::min(across_min, across(*p));
      across_max = std::max(across_max, across(*p));
      reach = std::max({reach, std::abs(p->x), std::abs(p->y)});
    }
    turn = std::max(turn, std::abs(std::asin(std::clamp(r.ux * uy - r.uy * ux, -1.0, 1.0))));
  }
  // Two points a lines' width apart swap their order along a line turned by
  // the angle from the cluster's direction; rounding adds a little.
  const double eta = 2.0 * (across_max - across_min) * turn + 1e-12 * (reach + 1.0);
  ClusterCovers covers(std::move(lo), std::move(hi));
  auto judge = [&](std::size_t x, std::size_t y) {
    test_pair(recs, std::min(cluster[x], cluster[y]), std::max(cluster[x], cluster[y]), tol);
  };
  auto judge_covers_of = [&](std::size_t c) {
    covers.end_covers(c, [&](std::size_t l) { judge(l, c); });
    const LineSegment& r = recs[cluster[c]];
    const double s0 = along(r.start), s1 = along(r.end);
    double cursor = 0.0;
    auto open = [&](double t0, double t1) {
      const double a = s0 + t0 * (s1 - s0), b = s0 + t1 * (s1 - s0);
      covers.meeting(std::min(a, b) - eta, std::max(a, b) + eta, [&](std::size_t l) { judge(l, c); });
    };
    for (const Range& u : merge_ranges(recs[cluster[c]].covered)) {
      if (u.first > cursor) open(cursor, u.first);
      cursor = std::max(cursor, u.second);
    }
    if (cursor < 1.0) open(cursor, 1.0);
  };
  std::vector<std::size_t> order(cluster.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return recs[cluster[a]].len > recs[cluster[b]].len; });
  for (std::size_t lo_k = 0; lo_k < order.size();) {
    // A run of lengths each within 1e-5 of the next.
    std::size_t hi_k = lo_k + 1;
    while (hi_k < order.size() && recs[cluster[order[hi_k - 1]]].len <= recs[cluster[order[hi_k]]].len + 1e-5) ++hi_k;
    const double longest = recs[cluster[order[lo_k]]].len, shortest = recs[cluster[order[hi_k - 1]]].len;
    if (longest <= shortest + 1e-5) {
      // All alike in length: the order decides.
      std::sort(order.begin() + static_cast<std::ptrdiff_t>(lo_k), order.begin() + static_cast<std::ptrdiff_t>(hi_k));
      for (std::size_t k = lo_k; k < hi_k; ++k) {
        judge_covers_of(order[k]);
        covers.insert(order[k]);
      }
    } else {
      // A chain of lengths wider than 1e-5: a line enters once it is longer
      // by more than 1e-5 than the line judged, and each line is judged pair
      // by pair with the shorter ones within 1e-5 of it (test_pair gives
      // the roles).
      std::size_t in = lo_k;
      for (std::size_t k = lo_k; k < hi_k; ++k) {
        const double len = recs[cluster[order[k]]].len;
        while (in < k && !(recs[cluster[order[in]]].len <= len + 1e-5)) covers.insert(order[in++]);
        for (std::size_t m = k + 1; m < hi_k && len <= recs[cluster[order[m]]].len + 1e-5; ++m)
          judge(order[m], order[k]);
        judge_covers_of(order[k]);
      }
      while (in < hi_k) covers.insert(order[in++]);
    }
    lo_k = hi_k;
  }
}

// Lines at one Z whose directions lie within 1e-4 rad of the first's and
// whose middles lie within the tolerance of the first's across it. Pairs
// across two clusters are left to the grid.
std::vector<std::vector<std::size_t>> line_clusters(const std::vector<LineSegment>& recs,
                                                    const std::vector<std::size_t>& taking_part, double tol,
                                                    std::vector<double>& angle) {
  struct Item {
    double z, angle;
    std::size_t rec;
  };
  std::vector<Item> items;
  for (std::size_t ri : taking_part) {
    const LineSegment& r = recs[ri];
    if (r.len2 < 1e-12 || r.start.z != r.end.z) continue;
    items.push_back({r.start.z + 0.0, line_angle(r), ri});
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return std::tie(a.z, a.angle, a.rec) < std::tie(b.z, b.angle, b.rec); });
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t lo = 0; lo < items.size();) {
    std::size_t hi = lo + 1;
    while (hi < items.size() && items[hi].z == items[lo].z && items[hi].angle - items[lo].angle <= 1e-4) ++hi;
    if (hi - lo >= 2) {
      const double ux = std::cos(items[lo].angle), uy = std::sin(items[lo].angle);
      std::vector<std::pair<double, std::size_t>> mids;
      for (std::size_t k = lo; k < hi; ++k) {
        const LineSegment& r = recs[items[k].rec];
        mids.emplace_back(((r.start.y + r.end.y) * ux - (r.start.x + r.end.x) * uy) / 2.0, items[k].rec);
      }
      std::sort(mids.begin(), mids.end());
      for (std::size_t a = 0; a < mids.size();) {
        std::size_t b = a + 1;
        while (b < mids.size() && mids[b].first - mids[a].first <= tol) ++b;
        if (b - a >= 2) {
          out.emplace_back();
          for (std::size_t k = a; k < b; ++k) out.back().push_back(mids[k].second);
          std::sort(out.back().begin(), out.back().end());
          angle.push_back(items[lo].angle);
        }
        a = b;
      }
    }
    lo = hi;
  }
  return out;
}

// A cluster leaves the grid when no line outside it comes near enough to
// match one of its lines: one within the tolerance of its box (with a margin
// for rounding) and within 0.0143 rad of its direction, which holds every
// line within acos(0.9999) of a line of the cluster, 1e-4 from its direction.
void leave_alone_clusters_out(const std::vector<LineSegment>& recs, const std::vector<std::size_t>& taking_part,
                              const std::vector<std::vector<std::size_t>>& clusters, const std::vector<double>& angle,
                              const std::vector<std::size_t>& group, double tol, std::vector<char>& paired) {
  // A small cluster costs the grid little: the search is for the large ones.
  constexpr std::size_t kLarge = 32;
  if (std::none_of(clusters.begin(), clusters.end(), [](const auto& c) { return c.size() >= kLarge; })) return;
  namespace bg = boost::geometry;
  namespace bgi = boost::geometry::index;
  using P = bg::model::point<double, 3, bg::cs::cartesian>;
  using Box = bg::model::box<P>;
  std::vector<std::pair<Box, std::size_t>> boxes;
  for (std::size_t ri : taking_part) {
    if (!paired[ri]) continue;
    const LineSegment& r = recs[ri];
    const double a = line_angle(r);
    boxes.push_back({Box(P(r.x_min, r.y_min, a), P(r.x_max, r.y_max, a)), ri});
  }
  const bgi::rtree<std::pair<Box, std::size_t>, bgi::rstar<16>> tree(boxes.begin(), boxes.end());
  constexpr double kPi = 3.14159265358979323846, kTurn = 0.0143;
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    if (clusters[k].size() < kLarge) continue;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (std::size_t ri : clusters[k]) {
      x0 = std::min(x0, recs[ri].x_min);
      y0 = std::min(y0, recs[ri].y_min);
      x1 = std::max(x1, recs[ri].x_max);
      y1 = std::max(y1, recs[ri].y_max);
    }
    auto widened = [&](double v) { return tol + 1e-9 * (1.0 + std::abs(v) + tol); };
    x0 -= widened(x0);
    y0 -= widened(y0);
    x1 += widened(x1);
    y1 += widened(y1);
    const std::size_t own = recs.size() + k;
    auto near = [&](double a0, double a1) {
      const Box q(P(x0, y0, a0), P(x1, y1, a1));
      for (auto it = tree.qbegin(bgi::intersects(q)); it != tree.qend(); ++it)
        if (group[it->second] != own) return true;
      return false;
    };
    const double a0 = angle[k] - kTurn, a1 = angle[k] + kTurn;
    const bool alone = !near(a0, a1) && !(a0 < 0.0 && near(a0 + kPi, kPi)) && !(a1 > kPi && near(0.0, a1 - kPi));
    if (alone)
      for (std::size_t ri : clusters[k]) paired[ri] = 0;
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
  // The pairs inside a cluster are judged by its sweep; the grid judges the
  // rest. Each record gets a group: its cluster's number, or one of its own.
  std::vector<std::size_t> group(recs.size());
  for (std::size_t ri = 0; ri < recs.size(); ++ri) group[ri] = ri;
  if (tolerance >= 0.0) {
    std::vector<double> angle;
    const auto clusters = line_clusters(recs, taking_part, tolerance, angle);
    for (std::size_t k = 0; k < clusters.size(); ++k) {
      judge_cluster(recs, clusters[k], std::cos(angle[k]), std::sin(angle[k]), tolerance);
      for (std::size_t ri : clusters[k]) group[ri] = recs.size() + k;
    }
    leave_alone_clusters_out(recs, taking_part, clusters, angle, group, tolerance, paired);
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
  // Where a cell's run of one group ends: the pairs inside a group are the
  // sweep's, so the pairing jumps over them.
  std::vector<std::uint32_t> group_end(grid.size());
  for (std::size_t i = grid.size(); i-- > 0;)
    group_end[i] = i + 1 < grid.size() && grid[i + 1].same_cell(grid[i]) && grid[i + 1].group == grid[i].group
                       ? group_end[i + 1]
                       : static_cast<std::uint32_t>(i + 1);
  // The pairs of entries [lo, hi) with entries [nlo, nhi) (the same run when
  // nlo == lo).
  auto pair_runs = [&](std::size_t lo, std::size_t hi, std::size_t nlo, std::size_t nhi) {
    const bool same = nlo == lo;
    for (std::size_t k = lo; k < hi; ++k) {
      const std::uint32_t g = grid[k].group;
      for (std::size_t m = same ? k + 1 : nlo; m < nhi;) {
        if (grid[m].group == g) {
          m = group_end[m];
          continue;
        }
        consider(grid[k].rec, grid[m].rec);
        ++m;
      }
    }
  };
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
