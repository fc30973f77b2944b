// The band of the shrink-wrap hull: crossing searches, one shrink pass and
// the corridor smoothing that runs after the passes.
#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdio>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "geo/algo/hull.hpp"

namespace tolvik::geo::algo::hull {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

// Edges and normal sums shorter than this have no direction.
constexpr double kTinyLength = 1e-9;
// Band points at least this many places apart along the band are distinct
// parts of it: meeting there is a pinch or a corridor, not a neighbour.
constexpr std::size_t kRingGap = 5;
// A pull above this moves its point: the crossings are looked for around such points only.
constexpr double kMovingPull = 0.5;
// The crossing window reaches this far beyond the largest pull.
constexpr double kWindowMargin = 16.0;
constexpr std::size_t kMaxCrossings = 4096;
// Crossing points closer than this are a pinch: one point takes the other's place.
constexpr double kPinchDistance = 3.0;
constexpr std::size_t kMaxFoldRounds = 8;
// Halvings of the pull scale when the folds cannot be resolved.
constexpr int kScaleHalvings = 12;
// A pull above this leaves its point free of the content.
constexpr double kFreePull = 1e-9;
// A point that moved more than this when snapped onto its pair smooths its neighbourhood.
constexpr double kSnapMoved = 0.1;
// Runs of aligned points with at least this many steps are corridor walls.
constexpr std::size_t kMinRunSteps = 3;
// Half-width in pixels of the square searched for an aligned point.
constexpr int kAlignReach = 2;

std::int64_t sat_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}
std::int64_t nearest(double v) { return sat_i64(std::round(v)); }

std::size_t cyc_dist(std::size_t i, std::size_t j, std::size_t n) {
  const std::size_t d = i > j ? i - j : j - i;
  return std::min(d, n - d);
}

struct Pixels {
  Image image;
  std::size_t width, height;
  bool inside(std::int64_t x, std::int64_t y) const {
    return x >= 0 && y >= 0 && static_cast<std::uint64_t>(x) < width && static_cast<std::uint64_t>(y) < height;
  }
  bool set(std::int64_t x, std::int64_t y) const {
    return inside(x, y) && image[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] != 0;
  }
  std::uint32_t key(std::int64_t x, std::int64_t y) const {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(y) * width + static_cast<std::uint64_t>(x));
  }
};

struct Segment {
  Point a, b;
  std::size_t index;
  double min_x, max_x, min_y, max_y;
};

struct CellKeyHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const noexcept {
    return std::hash<std::int64_t>()(k.first) * 0x9E3779B97F4A7C15ull ^ std::hash<std::int64_t>()(k.second);
  }
};
using SegmentCells = std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>, CellKeyHash>;

std::int64_t seg_cell(double v) { return sat_i64(std::floor(v * 0.125)); }

std::vector<Segment> band_segments(const std::vector<Point>& band, const Point* lo, const Point* hi) {
  const std::size_t n = band.size();
  std::vector<Segment> segs;
  segs.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Point a = band[k], b = band[(k + 1) % n];
    Segment s{a, b, k, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
    if (lo && (hi->x < s.min_x || hi->y < s.min_y || s.max_x < lo->x || s.max_y < lo->y)) continue;
    segs.push_back(s);
  }
  return segs;
}

SegmentCells cell_map(const std::vector<Segment>& segs) {
  SegmentCells cells;
  for (std::size_t s = 0; s < segs.size(); ++s) {
    const auto& g = segs[s];
    for (std::int64_t cx = seg_cell(g.min_x); cx <= seg_cell(g.max_x); ++cx)
      for (std::int64_t cy = seg_cell(g.min_y); cy <= seg_cell(g.max_y); ++cy) cells[{cx, cy}].push_back(s);
  }
  return cells;
}

double cross2(Point u, Point v) { return u.x * v.y - u.y * v.x; }
double dist2(Point a, Point b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

std::optional<BandCrossing> segment_pair(const Segment& A, const Segment& B) {
  const Point dA{A.b.x - A.a.x, A.b.y - A.a.y}, dB{B.b.x - B.a.x, B.b.y - B.a.y}, w{B.a.x - A.a.x, B.a.y - A.a.y};
  const double denom = cross2(dA, dB);
  if (!(std::abs(denom) >= 1e-9)) return std::nullopt;
  const double t = cross2(w, dB) / denom, u = cross2(w, dA) / denom;
  if (!(t >= 0 && t <= 1 && u >= 0 && u <= 1)) return std::nullopt;
  const Point V{A.a.x + t * dA.x, A.a.y + t * dA.y};
  for (Point e : {A.a, A.b, B.a, B.b})
    if (dist2(V, e) < 1e-12) return std::nullopt;
  return BandCrossing{A.index, B.index, V};
}

// Calls f(crossing) for every segment crossing; f returns true to stop.
template <class F>
void visit_segment_crossings(const std::vector<Segment>& segs, F&& f) {
  const SegmentCells cells = cell_map(segs);
  for (const auto& [key, list] : cells) {
    for (std::size_t v = 0; v < list.size(); ++v)
      for (std::size_t c = v + 1; c < list.size(); ++c) {
        const Segment& s = segs[list[v]];
        const Segment& r = segs[list[c]];
        const std::size_t gap = s.index > r.index ? s.index - r.index : r.index - s.index;
        if (gap < 2) continue;
        const Segment& A = s.index < r.index ? s : r;
        const Segment& B = s.index < r.index ? r : s;
        if (auto x = segment_pair(A, B))
          if (f(*x)) return;
      }
  }
}

std::uint32_t point_key(std::int64_t cx, std::int64_t cy) {
  const auto lo16 = [](std::int64_t c) { return static_cast<std::uint32_t>((static_cast<std::uint64_t>(c) + 32768) & 0xFFFF); };
  return lo16(cx) * 65536u + lo16(cy);
}

Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point avg3(Point a, Point b, Point c) { return {(a.x + 2 * b.x + c.x) / 4, (a.y + 2 * b.y + c.y) / 4}; }

std::vector<Point> smooth121(const std::vector<Point>& p) {
  const std::size_t n = p.size();
  std::vector<Point> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = avg3(p[(i + n - 1) % n], p[i], p[(i + 1) % n]);
  return out;
}

// Whether the straight walk from a to b, once it has left a's pixel, enters a
// content pixel other than b's, or steps diagonally between two content pixels
// that touch only at a corner (as a one-pixel line drawn at a slant does).
bool walk_meets_content(Point a, Point b, const Pixels& px) {
  const std::int64_t ah = nearest(a.x), al = nearest(a.y), bh = nearest(b.x), bl = nearest(b.y);
  const std::int64_t dh = bh > ah ? bh - ah : ah - bh, dl = bl > al ? bl - al : al - bl;
  // Between neighbouring pixels the walk can meet only the two pixels beside a diagonal step.
  if (dh + dl <= 1 || (dh == 1 && dl == 1 && !px.set(bh, al) && !px.set(ah, bl))) return false;
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  if (!(len > 0) || !std::isfinite(len)) return false;
  const auto steps = static_cast<std::int64_t>(std::ceil(len * 4.0));
  std::int64_t ph = ah, pl = al;
  for (std::int64_t k = 1; k <= steps; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(steps);
    const std::int64_t h = nearest(a.x + t * (b.x - a.x)), l = nearest(a.y + t * (b.y - a.y));
    if (h == ph && l == pl) continue;
    if ((h != ah || l != al) && (h != bh || l != bl) && px.set(h, l)) return true;
    if (h != ph && l != pl && px.set(h, pl) && px.set(ph, l)) return true;
    ph = h, pl = l;
  }
  return false;
}

// Whether moving a point from a to b takes it off the content pixel it sat on,
// onto content, or through content on the way.
bool move_meets_content(Point a, Point b, const Pixels& px) {
  const std::int64_t ah = nearest(a.x), al = nearest(a.y), bh = nearest(b.x), bl = nearest(b.y);
  if (ah == bh && al == bl) return false;
  return px.set(ah, al) || px.set(bh, bl) || walk_meets_content(a, b, px);
}

std::vector<Point> smoothed_move(const std::vector<Point>& p, const std::vector<Point>& N, const std::vector<double>& v,
                                 const Pixels& px) {
  const auto target = pulled_band(p, N, v, 1.0);
  auto q = smooth121(smooth121(target));
  for (std::size_t i = 0; i < q.size(); ++i)
    if (px.set(nearest(q[i].x), nearest(q[i].y))) q[i] = target[i];
  return q;
}

std::size_t arm_index(std::ptrdiff_t start, int step, std::size_t k, std::size_t n) {
  const auto nn = static_cast<std::ptrdiff_t>(n);
  std::ptrdiff_t idx = (start + static_cast<std::ptrdiff_t>(k) * step) % nn;
  if (idx < 0) idx += nn;
  return static_cast<std::size_t>(idx);
}

Point sample(const std::vector<Point>& X, double s) {
  const double f = std::floor(s), c = std::ceil(s);
  const auto fi = static_cast<std::size_t>(f);
  if (f == c) return X[fi];
  const auto ci = static_cast<std::size_t>(c);
  return {X[fi].x + (s - f) * (X[ci].x - X[fi].x), X[fi].y + (s - f) * (X[ci].y - X[fi].y)};
}

}  // namespace

// --- CellTable ----------------------------------------------------------------

CellTable CellTable::make(std::size_t capacity) {
  std::size_t want = 2 * std::max<std::size_t>(capacity, 8), size = 1;
  while (size < want) size <<= 1;
  CellTable t;
  t.slots.assign(size, kEmpty);
  t.mask = size - 1;
  return t;
}

std::optional<std::uint32_t> CellTable::find(std::uint32_t key) const noexcept {
  const std::uint64_t h = (static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32;
  for (std::uint64_t t = 0;; ++t) {
    const std::uint64_t s = slots[(h + t) & mask];
    if (s == kEmpty) return std::nullopt;
    if ((s >> 32) == key) return static_cast<std::uint32_t>(s & 0xFFFFFFFFu);
  }
}

void CellTable::insert(std::uint32_t key, std::uint32_t index) noexcept {
  const std::uint64_t h = (static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32;
  for (std::uint64_t t = 0;; ++t) {
    std::uint64_t& s = slots[(h + t) & mask];
    if (s == kEmpty) {
      s = (static_cast<std::uint64_t>(key) << 32) + index;
      return;
    }
    if ((s >> 32) == key) return;
  }
}

// --- crossings ----------------------------------------------------------------

std::vector<BandCrossing> collect_band_crossings(const std::vector<Point>& band, Point lo, Point hi,
                                                 std::size_t limit) {
  std::vector<BandCrossing> out;
  const auto segs = band_segments(band, &lo, &hi);
  bool full = false;
  visit_segment_crossings(segs, [&](const BandCrossing& x) {
    out.push_back(x);
    full = out.size() >= limit;
    return full;
  });
  if (full) return out;
  for (const auto& x : find_point_crossings(band, limit - out.size(), lo.x, lo.y, hi.x, hi.y)) {
    out.push_back(x);
    if (out.size() >= limit) break;
  }
  return out;
}

std::optional<BandCrossing> first_band_crossing(const std::vector<Point>& band) {
  if (band.size() < 2) return std::nullopt;
  std::optional<BandCrossing> found;
  visit_segment_crossings(band_segments(band, nullptr, nullptr), [&](const BandCrossing& x) {
    found = x;
    return true;
  });
  if (found) return found;
  auto pts = find_point_crossings(band, 1, -kInf, -kInf, kInf, kInf);
  if (!pts.empty()) return pts.front();
  return std::nullopt;
}

std::vector<BandCrossing> find_point_crossings(const std::vector<Point>& band, std::size_t limit, double min_x,
                                               double min_y, double max_x, double max_y) {
  std::vector<BandCrossing> out;
  const std::size_t n = band.size();
  if (n < 4) return out;
  limit = std::max<std::size_t>(limit, 1);
  CellTable table = CellTable::make(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Point p = band[k];
    if (p.y > max_y || p.x < min_x || p.x > max_x || p.y < min_y) continue;
    const std::int64_t cx = nearest(p.x), cy = nearest(p.y);
    std::optional<std::size_t> cand;
    for (int dy = -1; dy <= 1 && !cand; ++dy)
      for (int dx = -1; dx <= 1 && !cand; ++dx)
        if (auto j = table.find(point_key(cx + dx, cy + dy)); j && cyc_dist(k, *j, n) >= 5) cand = *j;
    if (cand) {
      const std::size_t j = *cand;
      const Point a1 = sub(band[k], band[(k + n - 1) % n]), a2 = sub(band[(k + 1) % n], band[k]);
      const Point b1 = sub(band[j], band[(j + n - 1) % n]), b2 = sub(band[(j + 1) % n], band[j]);
      if (length(a1) >= 0.5 && length(a2) >= 0.5 && length(b1) >= 0.5 && length(b2) >= 0.5) {
        std::pair<double, int> ang[4] = {{std::atan2(a1.y, a1.x), 0},
                                         {std::atan2(a2.y, a2.x), 0},
                                         {std::atan2(b1.y, b1.x), 1},
                                         {std::atan2(b2.y, b2.x), 1}};
        std::stable_sort(std::begin(ang), std::end(ang),
                         [](const auto& l, const auto& r) { return std::strong_order(l.first, r.first) < 0; });
        if (ang[0].second == ang[2].second && ang[1].second == ang[3].second && ang[0].second != ang[1].second) {
          out.push_back({k, j, band[k]});
          if (out.size() >= limit) return out;
        }
      }
    }
    table.insert(point_key(cx, cy), static_cast<std::uint32_t>(k));
  }
  return out;
}

// --- shrink pass ----------------------------------------------------------------

std::vector<Point> smooth_band_normals(const std::vector<Point>& normals) {
  const std::size_t n = normals.size();
  std::vector<Point> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    Point s{2 * normals[i].x, 2 * normals[i].y};
    for (std::size_t k = 1; k <= 4; ++k) {
      const Point a = normals[(i + k) % n], b = normals[(i + n - k % n) % n];
      s.x += a.x + b.x;
      s.y += a.y + b.y;
    }
    s = {s.x / 9, s.y / 9};
    const double l = length(s);
    out[i] = l > kTinyLength ? Point{s.x / l, s.y / l} : normals[i];
  }
  return out;
}

std::vector<double> band_depths(const std::vector<Point>& band, const std::vector<Point>& normals, Image image,
                                std::size_t width, std::size_t height, const ChamferGrid& grid) {
  const Pixels px{image, width, height};
  // A ray from inside the image leaves it within this length; guards against
  // a non-finite normal marching in place.
  const double max_s = 2.0 * static_cast<double>(width + height) + 4.0 + 4.0 * static_cast<double>(grid.cell_size);
  const double cs = static_cast<double>(grid.cell_size);
  std::vector<double> depth(band.size(), kInf);
  for (std::size_t i = 0; i < band.size(); ++i) {
    const Point p = band[i], N = normals[i];
    double s = 0;
    Point e = p;
    while (s <= max_s) {
      const std::int64_t h = nearest(e.x), l = nearest(e.y);
      if (!px.inside(h, l)) break;
      double advance = 1.0;
      const std::int64_t gx = nearest(e.x / cs), gy = nearest(e.y / cs);
      bool skip = false;
      if (gx >= 0 && gy >= 0 && static_cast<std::uint64_t>(gx) < grid.cols && static_cast<std::uint64_t>(gy) < grid.rows) {
        const double t = cs * grid.cells[static_cast<std::size_t>(gy) * grid.cols + static_cast<std::size_t>(gx)];
        if (t > 24) {
          advance = std::max(t / 3 - 12, 1.0);
          skip = true;
        }
      }
      if (!skip && px.set(h, l)) {
        depth[i] = std::max(s - 1, 0.0);
        break;
      }
      s += advance;
      e = {p.x + s * N.x, p.y + s * N.y};
    }
  }
  return depth;
}

std::pair<std::vector<double>, std::size_t> pull_profile(const std::vector<bool>& anchor,
                                                         const std::vector<double>& depth, double step) {
  const std::size_t n = anchor.size();
  std::vector<double> back(n, kInf), fwd(n, kInf), v(n, 0.0);
  double c = kInf;
  for (std::size_t k = 0; k < 2 * n; ++k) {
    const std::size_t i = k % n;
    c = anchor[i] ? 0 : c + 1;
    back[i] = std::min(back[i], c);
  }
  c = kInf;
  for (std::size_t k = 2 * n; k-- > 0;) {
    const std::size_t i = k % n;
    c = anchor[i] ? 0 : c + 1;
    fwd[i] = std::min(fwd[i], c);
  }
  std::size_t clamped = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double L = back[i] + fwd[i];
    if (!(L > 0) || std::isinf(L)) continue;
    v[i] = std::sin(std::numbers::pi * std::min(back[i], fwd[i]) / L) * L * step;
    if (v[i] > depth[i]) {
      v[i] = depth[i];
      ++clamped;
    }
  }
  return {v, clamped};
}

std::vector<Point> pulled_band(const std::vector<Point>& band, const std::vector<Point>& normals,
                               const std::vector<double>& v, double scale) {
  std::vector<Point> out(band.size());
  for (std::size_t i = 0; i < band.size(); ++i)
    out[i] = {band[i].x + v[i] * scale * normals[i].x, band[i].y + v[i] * scale * normals[i].y};
  return out;
}

void align_pinched_pairs(std::vector<Point>& q, std::size_t width, std::size_t height) {
  const std::size_t n = q.size();
  if (n == 0) return;
  const Pixels px{{}, width, height};
  std::vector<double> snap(n, 0.0);
  CellTable table = CellTable::make(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t rx = nearest(q[i].x), ry = nearest(q[i].y);
    std::optional<std::size_t> best;
    double best_d2 = kInf;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (!px.inside(rx + dx, ry + dy)) continue;
        auto j = table.find(px.key(rx + dx, ry + dy));
        if (!j || *j >= n || cyc_dist(i, *j, n) < kRingGap) continue;
        const double d2 = dist2(q[i], q[*j]);
        if (!best || d2 < best_d2) best = *j, best_d2 = d2;
      }
    if (best) {
      snap[i] = std::sqrt(best_d2);
      q[i] = q[*best];
      rx = nearest(q[i].x), ry = nearest(q[i].y);
    }
    if (px.inside(rx, ry)) table.insert(px.key(rx, ry), static_cast<std::uint32_t>(i));
  }
  const std::vector<Point> copy = q;
  for (int pass = 0; pass < 4; ++pass) {
    std::vector<Point> next = q;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t a = (i + n - 1) % n, b = (i + 1) % n;
      if (snap[i] > kSnapMoved || snap[a] > kSnapMoved || snap[b] > kSnapMoved) next[i] = avg3(q[a], q[i], q[b]);
    }
    q = std::move(next);
  }
  const bool any = std::any_of(snap.begin(), snap.end(), [](double s) { return s > kSnapMoved; });
  if (any && first_band_crossing(q)) q = copy;
}

namespace {

void report_fold_round(std::size_t round, std::size_t crossings, std::size_t fixes) {
  if (trace_enabled())
    std::fprintf(stderr, "[hull] fold round %zu: %zu crossings, %zu fixes\n", round, crossings, fixes);
}

// One shrink pass: each band point is pulled along its smoothed normal by a
// sine profile between the points that touch the content (its anchors),
// never deeper than the content lets it. Without self-intersections, folds
// the pull makes are resolved by pinching close crossings and anchoring the
// others, round after round; what stays folded scales the whole pull down.
class ShrinkPass {
 public:
  ShrinkPass(const std::vector<Point>& p, Image image, std::size_t width, std::size_t height, const ChamferGrid& grid,
             double step, bool allow_self_intersections)
      : p_(p),
        n_(p.size()),
        image_(image),
        width_(width),
        height_(height),
        grid_(grid),
        step_(step),
        allow_(allow_self_intersections),
        px_{image, width, height} {}

  std::pair<std::vector<Point>, ShrinkPassStats> run() {
    if (n_ < 3) {
      stats_.progress = 1.0;
      stats_.touches = n_;
      return {p_, stats_};
    }
    compute_normals();
    mark_anchors();
    depth_ = band_depths(p_, N_, image_, width_, height_, grid_);
    std::tie(v_, clamped_) = pull_profile(anchor_, depth_, step_);
    if (allow_) {
      q_ = pulled_band(p_, N_, v_, 1.0);
    } else {
      q_ = smoothed_move(p_, N_, v_, px_);
      if (!resolve_folds()) limit_scale();
      align_pinched_pairs(q_, width_, height_);
      keep_content_inside();
    }
    finish_stats();
    return {q_, stats_};
  }

 private:
  // Outward normals of the edges (a degenerate edge keeps the previous one), smoothed twice.
  void compute_normals() {
    double area2 = 0;
    for (std::size_t i = 0; i < n_; ++i) area2 += p_[i].x * p_[(i + 1) % n_].y - p_[(i + 1) % n_].x * p_[i].y;
    N_.resize(n_);
    Point prev{1, 0};
    for (std::size_t i = 0; i < n_; ++i) {
      const Point d = sub(p_[(i + 1) % n_], p_[i]);
      const double l = length(d);
      if (l >= kTinyLength) prev = area2 >= 0 ? Point{-d.y / l, d.x / l} : Point{d.y / l, -d.x / l};
      N_[i] = prev;
    }
    N_ = smooth_band_normals(smooth_band_normals(N_));
  }

  // A point touching content within one pixel is an anchor; without
  // self-intersections so are two distinct parts of the band in one pixel.
  void mark_anchors() {
    anchor_.assign(n_, false);
    CellTable table = CellTable::make(n_);
    for (std::size_t i = 0; i < n_; ++i) {
      const std::int64_t rx = nearest(p_[i].x), ry = nearest(p_[i].y);
      bool touches = false;
      for (int dy = -1; dy <= 1 && !touches; ++dy)
        for (int dx = -1; dx <= 1 && !touches; ++dx) touches = px_.set(rx + dx, ry + dy);
      if (!allow_ && px_.inside(rx, ry)) {
        const std::uint32_t key = px_.key(rx, ry);
        if (auto j = table.find(key)) {
          if (cyc_dist(i, *j, n_) >= kRingGap) {
            anchor_[*j] = true;
            touches = true;
          }
        } else {
          table.insert(key, static_cast<std::uint32_t>(i));
        }
      }
      anchor_[i] = touches;
    }
  }

  // The box round the moving points and their neighbours, widened by the
  // largest pull and the margin; none when nothing moves.
  bool moving_window(Point& lo, Point& hi) const {
    double m = 0;
    lo = {kInf, kInf};
    hi = {-kInf, -kInf};
    bool any = false;
    for (std::size_t i = 0; i < n_; ++i) {
      if (!(v_[i] > kMovingPull)) continue;
      any = true;
      m = std::max(m, v_[i]);
      for (std::size_t k : {(i + n_ - 1) % n_, i, (i + 1) % n_}) {
        lo = {std::min(lo.x, p_[k].x), std::min(lo.y, p_[k].y)};
        hi = {std::max(hi.x, p_[k].x), std::max(hi.y, p_[k].y)};
      }
    }
    lo = {lo.x - (m + kWindowMargin), lo.y - (m + kWindowMargin)};
    hi = {hi.x + (m + kWindowMargin), hi.y + (m + kWindowMargin)};
    return any;
  }

  // New pinches for close crossings, new anchors at the ends of the others; their count.
  std::size_t fix_crossings(const std::vector<BandCrossing>& crossings) {
    std::size_t fixes = 0;
    for (const auto& x : crossings) {
      if (distance(q_[x.i], q_[x.j]) < kPinchDistance) {
        const std::pair<std::size_t, std::size_t> pr{std::min(x.i, x.j), std::max(x.i, x.j)};
        if (std::find(pinches_.begin(), pinches_.end(), pr) == pinches_.end()) {
          pinches_.push_back(pr);
          ++fixes;
        }
      } else {
        for (std::size_t k : {x.i, (x.i + 1) % n_, x.j, (x.j + 1) % n_})
          if (!anchor_[k]) {
            anchor_[k] = true;
            ++fixes;
          }
      }
    }
    return fixes;
  }

  // Rounds of fixes and re-pulls; false when folds remain (no fix left, or the round limit).
  bool resolve_folds() {
    std::size_t rounds = 0;
    for (;;) {
      Point lo, hi;
      if (!moving_window(lo, hi) || q_.size() <= 1) return true;
      const auto crossings = collect_band_crossings(q_, lo, hi, kMaxCrossings);
      if (crossings.empty()) return true;
      const std::size_t fixes = fix_crossings(crossings);
      ++rounds;
      report_fold_round(rounds, crossings.size(), fixes);
      stats_.anchored += fixes;
      if (fixes == 0) return false;
      std::tie(v_, clamped_) = pull_profile(anchor_, depth_, step_);
      q_ = smoothed_move(p_, N_, v_, px_);
      for (const auto& [a, b] : pinches_) q_[b] = q_[a];
      if (rounds >= kMaxFoldRounds) return false;
    }
  }

  // Pinching, pinch alignment and smoothing move points sideways, not along
  // their clamped rays, and could carry the band over thin content (through
  // the corner gaps of a slanted one-pixel line, off the end of a stroke). A
  // point whose move meets content stays where it was, and so do both ends of
  // a new band edge that meets content its old edge did not.
  void keep_content_inside() {
    for (std::size_t i = 0; i < n_; ++i)
      if (move_meets_content(p_[i], q_[i], px_)) q_[i] = p_[i];
    auto moved = [&](std::size_t i) { return q_[i].x != p_[i].x || q_[i].y != p_[i].y; };
    // Each round puts at least one point back for good, so the rounds end.
    for (bool again = true; again;) {
      again = false;
      for (std::size_t i = 0; i < n_; ++i) {
        const std::size_t j = (i + 1) % n_;
        if (!moved(i) && !moved(j)) continue;
        if (walk_meets_content(q_[i], q_[j], px_) && !walk_meets_content(p_[i], p_[j], px_)) {
          q_[i] = p_[i];
          q_[j] = p_[j];
          again = true;
        }
      }
    }
  }

  // The largest share of the pull, found by halving, that leaves the band uncrossed.
  void limit_scale() {
    double a = 0.0, b = 1.0;
    for (int k = 0; k < kScaleHalvings; ++k) {
      const double c = (a + b) / 2;
      if (first_band_crossing(pulled_band(p_, N_, v_, c)))
        b = c;
      else
        a = c;
    }
    q_ = pulled_band(p_, N_, v_, a);
    stats_.si_limited = true;
  }

  void finish_stats() {
    for (double x : v_) {
      stats_.progress = std::max(stats_.progress, x);
      if (x > kFreePull) ++stats_.free;
    }
    stats_.max_depth = stats_.progress;
    stats_.touches = n_ - stats_.free;
    stats_.clamped = clamped_;
  }

  const std::vector<Point>& p_;
  const std::size_t n_;
  const Image image_;
  const std::size_t width_, height_;
  const ChamferGrid& grid_;
  const double step_;
  const bool allow_;
  const Pixels px_;
  std::vector<Point> N_;
  std::vector<bool> anchor_;
  std::vector<double> depth_;
  std::vector<double> v_;
  std::size_t clamped_ = 0;
  std::vector<Point> q_;
  std::vector<std::pair<std::size_t, std::size_t>> pinches_;
  ShrinkPassStats stats_;
};

}  // namespace

std::pair<std::vector<Point>, ShrinkPassStats> shrink_band(const std::vector<Point>& p, Image image,
                                                           std::size_t width, std::size_t height,
                                                           const ChamferGrid& grid, double step,
                                                           bool allow_self_intersections) {
  return ShrinkPass(p, image, width, height, grid, step, allow_self_intersections).run();
}

// --- corridor smoothing -----------------------------------------------------------

double run_distance(const std::vector<Point>& points, std::size_t a0, std::size_t a1, std::size_t b0,
                    std::size_t b1) {
  const std::size_t na = a1 >= a0 ? a1 - a0 + 1 : 0, nb = b1 >= b0 ? b1 - b0 + 1 : 0;
  if (na == 0 || nb == 0) return kInf;
  double sum = 0;
  for (std::size_t i = a0; i <= a1; ++i) {
    double best = kInf;
    for (std::size_t j = b0; j <= b1; ++j) best = std::min(best, distance(points[i], points[j]));
    sum += best;
  }
  for (std::size_t j = b0; j <= b1; ++j) {
    double best = kInf;
    for (std::size_t i = a0; i <= a1; ++i) best = std::min(best, distance(points[j], points[i]));
    sum += best;
  }
  return sum / static_cast<double>(na + nb);
}

void rebuild_corridor(const std::vector<Point>& p, std::vector<Point>& work, std::size_t sa, std::size_t ea,
                      std::size_t sb, std::size_t eb) {
  auto copy = [&](std::size_t s, std::size_t e) {
    return e < s ? std::vector<Point>{} : std::vector<Point>(p.begin() + s, p.begin() + e + 1);
  };
  const std::vector<Point> A = copy(sa, ea);
  std::vector<Point> B = copy(sb, eb);
  if (A.empty() || B.empty()) return;
  const bool reversed = distance(B.front(), A.front()) > distance(B.back(), A.front());
  if (reversed) std::reverse(B.begin(), B.end());
  const std::size_t m = std::max(A.size(), B.size());
  const double md = static_cast<double>(std::max<std::size_t>(m - 1, 1));
  std::vector<Point> mid(m);
  for (std::size_t k = 0; k < m; ++k) {
    const double t = static_cast<double>(k) / md;
    const Point a = sample(A, t * static_cast<double>(A.size() - 1)), b = sample(B, t * static_cast<double>(B.size() - 1));
    mid[k] = {(a.x + b.x) / 2, (a.y + b.y) / 2};
  }
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Point> next(m);
    for (std::size_t k = 0; k < m; ++k) {
      Point s{0, 0};
      double cnt = 0;
      for (std::size_t j = k >= 2 ? k - 2 : 0; j <= std::min(k + 2, m - 1); ++j, ++cnt) s = {s.x + mid[j].x, s.y + mid[j].y};
      next[k] = {s.x / cnt, s.y / cnt};
    }
    mid = std::move(next);
  }
  const double last = static_cast<double>(m - 1);
  const double da = static_cast<double>(std::max<std::size_t>(A.size() - 1, 1));
  for (std::size_t k = 0; k < A.size(); ++k) work[sa + k] = sample(mid, static_cast<double>(k) / da * last);
  const double db = static_cast<double>(std::max<std::size_t>(B.size() - 1, 1));
  for (std::size_t k = 0; k < B.size(); ++k) {
    const std::size_t kk = reversed ? B.size() - 1 - k : k;
    work[sb + k] = sample(mid, static_cast<double>(kk) / db * last);
  }
}

void respace_arm(std::vector<Point>& points, std::size_t n, std::ptrdiff_t start, int step, Point anchor,
                 double spacing) {
  Point P[9];
  double c[9];
  P[0] = anchor;
  for (std::size_t k = 0; k < 8; ++k) P[k + 1] = points[arm_index(start, step, k, n)];
  c[0] = 0;
  for (int k = 1; k <= 8; ++k) c[k] = c[k - 1] + distance(P[k], P[k - 1]);
  int s = 0;
  for (int k = 1; k <= 8; ++k) {
    const double d = k * spacing;
    if (d >= c[8]) break;
    while (s < 7 && c[s + 1] < d) ++s;
    const double len = c[s + 1] - c[s];
    const double f = len > 1e-9 ? (d - c[s]) / len : 0.0;
    points[arm_index(start, step, static_cast<std::size_t>(k - 1), n)] = {P[s].x + f * (P[s + 1].x - P[s].x),
                                                                          P[s].y + f * (P[s + 1].y - P[s].y)};
  }
}

void resample_one_fork(std::vector<Point>& points, std::size_t n, std::size_t i, std::size_t j, const Arm (&arms)[4],
                       double spacing) {
  const Point o{(points[i].x + points[j].x) / 2, (points[i].y + points[j].y) / 2};
  points[i] = points[j] = o;
  respace_arm(points, n, arms[0].start, arms[0].step, o, spacing);
  respace_arm(points, n, arms[1].start, arms[1].step, o, spacing);
  for (int a = 2; a < 4; ++a) {
    auto q = [&](std::size_t k) { return points[arm_index(arms[a].start, arms[a].step, k, n)]; };
    const double own = (distance(q(4), q(3)) + distance(q(5), q(4)) + distance(q(6), q(5))) / 3;
    respace_arm(points, n, arms[a].start, arms[a].step, o, own);
  }
}

namespace {

// Where two walls of the band run side by side within two pixels (a narrow
// corridor between content), both walls are laid onto one smoothed centre
// line and the four arms at its ends respaced.
class CorridorSmoothing {
 public:
  CorridorSmoothing(const std::vector<Point>& p, std::size_t width, std::size_t height)
      : p_(p), n_(p.size()), width_(width), px_{{}, width, height} {}

  std::vector<Point> run() {
    index_pixels();
    mark_aligned();
    find_runs();
    const bool trace = trace_enabled();
    if (runs_.size() < 2) {
      if (trace)
        std::fprintf(stderr, "[hull] smooth_aligned_sections: %zu aligned points, %zu runs\n", aligned_count_,
                     runs_.size());
      return p_;
    }
    pair_runs();
    std::vector<Point> work = p_;
    for (const auto& [a, b] : pairs_)
      rebuild_corridor(p_, work, runs_[a].first, runs_[a].second, runs_[b].first, runs_[b].second);
    for (const auto& [a, b] : pairs_) respace_forks(work, runs_[a], runs_[b]);
    if (trace)
      std::fprintf(stderr, "[hull] smooth_aligned_sections: %zu runs, %zu corridor pairs\n", runs_.size(),
                   pairs_.size());
    return work;
  }

 private:
  using Run = std::pair<std::size_t, std::size_t>;

  std::uint64_t pix(std::int64_t x, std::int64_t y) const {
    return static_cast<std::uint64_t>(y) * width_ + static_cast<std::uint64_t>(x);
  }

  void index_pixels() {
    for (std::size_t i = 0; i < n_; ++i) {
      const std::int64_t x = nearest(p_[i].x), y = nearest(p_[i].y);
      if (px_.inside(x, y)) pixel_map_[pix(x, y)].push_back(i);
    }
  }

  // Another part of the band lies within kAlignReach pixels of point i.
  bool has_partner(std::size_t i) const {
    const std::int64_t rx = nearest(p_[i].x), ry = nearest(p_[i].y);
    for (int dy = -kAlignReach; dy <= kAlignReach; ++dy)
      for (int dx = -kAlignReach; dx <= kAlignReach; ++dx) {
        if (!px_.inside(rx + dx, ry + dy)) continue;
        auto it = pixel_map_.find(pix(rx + dx, ry + dy));
        if (it == pixel_map_.end()) continue;
        for (std::size_t j : it->second)
          if (cyc_dist(i, j, n_) >= kRingGap) return true;
      }
    return false;
  }

  void mark_aligned() {
    aligned_.assign(n_, false);
    for (std::size_t i = 0; i < n_; ++i) {
      aligned_[i] = has_partner(i);
      if (aligned_[i]) ++aligned_count_;
    }
  }

  // Maximal runs of aligned points, long enough to be walls (not wrapping past the band's start).
  void find_runs() {
    for (std::size_t i = 0; i < n_;) {
      if (!aligned_[i]) {
        ++i;
        continue;
      }
      std::size_t e = i;
      while (e + 1 < n_ && aligned_[e + 1]) ++e;
      if (e - i >= kMinRunSteps) runs_.emplace_back(i, e);
      i = e + 1;
    }
  }

  double rd(std::size_t a, std::size_t b) const {
    return run_distance(p_, runs_[a].first, runs_[a].second, runs_[b].first, runs_[b].second);
  }

  // The nearest run to `a` other than it, skipping used runs when asked; none when there is no other.
  std::optional<std::size_t> nearest_run(std::size_t a, const std::vector<bool>* used) const {
    std::optional<std::size_t> b;
    double best = kInf;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      if (r == a || (used && (*used)[r])) continue;
      const double d = rd(a, r);
      if (!b || d < best) b = r, best = d;
    }
    return b;
  }

  // Runs that are each other's nearest become a corridor's two walls.
  void pair_runs() {
    std::vector<bool> used(runs_.size(), false);
    for (std::size_t a = 0; a < runs_.size(); ++a) {
      if (used[a]) continue;
      const std::optional<std::size_t> b = nearest_run(a, &used);
      if (!b) continue;
      if (nearest_run(*b, nullptr) == a) {
        pairs_.emplace_back(a, *b);
        used[a] = used[*b] = true;
      }
    }
  }

  // The forks at both ends of the corridor: its walls' ends meet and the arms are respaced at the wall spacing.
  void respace_forks(std::vector<Point>& work, const Run& ra, const Run& rb) const {
    const std::size_t sa = ra.first, ea = ra.second, sb = rb.first, eb = rb.second;
    const std::size_t h = (sa + ea) / 2;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t k = h >= 4 ? h - 4 : 0; k < std::min(h + 4, ea); ++k, ++count) sum += distance(p_[k], p_[k + 1]);
    const double spacing = sum / static_cast<double>(std::max<std::size_t>(count, 1));
    const auto S = [](std::size_t v) { return static_cast<std::ptrdiff_t>(v); };
    const Arm first[4] = {{S(sa) + 1, 1}, {S(eb) - 1, -1}, {S(sa) - 1, -1}, {S(eb) + 1, 1}};
    resample_one_fork(work, n_, sa, eb, first, spacing);
    const Arm second[4] = {{S(ea) - 1, -1}, {S(sb) + 1, 1}, {S(ea) + 1, 1}, {S(sb) - 1, -1}};
    resample_one_fork(work, n_, ea, sb, second, spacing);
  }

  const std::vector<Point>& p_;
  const std::size_t n_;
  const std::size_t width_;
  const Pixels px_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> pixel_map_;
  std::vector<bool> aligned_;
  std::size_t aligned_count_ = 0;
  std::vector<Run> runs_;
  std::vector<Run> pairs_;
};

}  // namespace

std::vector<Point> smooth_aligned_sections(const std::vector<Point>& p, std::size_t width, std::size_t height) {
  return CorridorSmoothing(p, width, height).run();
}

}  // namespace tolvik::geo::algo::hull
