// Candidate generators and the distance filter of the position search.
#include <algorithm>
#include <cmath>
#include <string>
#include <cstdint>
#include <vector>

#include "geo/algo/nest2d/placement.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo::nest2d {

namespace poly = geo::shape::polygon;

namespace {

constexpr double kEps = 1e-6;

void require_finite_box(const Rect& r, const char* name) {
  if (!std::isfinite(r.x_min) || !std::isfinite(r.y_min) || !std::isfinite(r.x_max) || !std::isfinite(r.y_max))
    throw lib::ValueError(std::string(name) + " must be finite");
}

// Points of v0, v0 + step, ... while v + size <= v1 + kEps (at least one).
double lattice_count(double v0, double v1, double size, double step) {
  return std::floor((v1 + kEps - size - v0) / step) + 1.0;
}

void require_candidate_count(double cols, double rows) {
  lib::require_count_at_most(cols * rows, kMaxCandidates, "candidate count");
}

}  // namespace

Candidates generate_bottom_left_candidates(const Rect& I, const Rect& P, double step) {
  if (!(step > 0.0) || !std::isfinite(step))
    throw lib::ValueError("spacing must be positive and finite, got " + std::to_string(step));
  require_finite_box(I, "ifp_bounds");
  require_finite_box(P, "part_bounds");
  const double pw = P.x_max - P.x_min;
  const double ph = P.y_max - P.y_min;
  double sx = std::max(step + pw, step);
  double sy = std::max(step + ph, step);
  if (std::isnan(sx)) sx = step;
  if (std::isnan(sy)) sy = step;
  if (I.y_min + ph > I.y_max + kEps || I.x_min + pw > I.x_max + kEps) return {};
  require_candidate_count(lattice_count(I.x_min, I.x_max, pw, sx), lattice_count(I.y_min, I.y_max, ph, sy));
  Candidates out;
  double y = I.y_min;
  do {
    double x = I.x_min;
    do {
      out.push_back({x, y});
      x += sx;
    } while (x + pw <= I.x_max + kEps);
    y += sy;
  } while (y + ph <= I.y_max + kEps);
  return out;
}

Candidates generate_grid_candidates(const Rect& I, double spacing) {
  require_finite_box(I, "ifp_bounds");
  const double t = spacing > 1.0 ? spacing : 1.0;
  if (I.y_min > I.y_max + kEps || I.x_min > I.x_max + kEps) return {};
  require_candidate_count(lattice_count(I.x_min, I.x_max, 0.0, t), lattice_count(I.y_min, I.y_max, 0.0, t));
  Candidates out;
  double y = I.y_min;
  do {
    double x = I.x_min;
    do {
      out.push_back({x, y});
      x += t;
    } while (x <= I.x_max + kEps);
    y += t;
  } while (y <= I.y_max + kEps);
  return out;
}

Candidates generate_perimeter_candidates(const std::vector<Polygons>& placed_groups, const Rect& P, double s) {
  Candidates out;
  for (const auto& group : placed_groups) {
    if (group.empty()) continue;
    const Rect G = poly::get_polygon_group_bounds(group);
    out.push_back({G.x_max + s - P.x_min, G.y_min - P.y_min});  // right-bottom
    out.push_back({G.x_max + s - P.x_min, G.y_max - P.y_max});  // right-top
    out.push_back({G.x_min - s - P.x_max, G.y_min - P.y_min});  // left-bottom
    out.push_back({G.x_min - s - P.x_max, G.y_max - P.y_max});  // left-top
    out.push_back({G.x_min - P.x_min, G.y_max + s - P.y_min});  // above-left
    out.push_back({G.x_max - P.x_max, G.y_max + s - P.y_min});  // above-right
    out.push_back({G.x_min - P.x_min, G.y_min - s - P.y_max});  // below-left
    out.push_back({G.x_max - P.x_max, G.y_min - s - P.y_max});  // below-right
  }
  return out;
}

namespace {

// Cell -> latest kept point, open addressing with linear probing: the filter
// looks up nine cells per candidate, so node-based maps dominate its cost.
// One table per thread is reused from call to call (slots of an older call
// carry an older stamp and count as free), so a call neither allocates nor
// clears it; no result depends on what it held before.
class CellTable {
 public:
  void reset(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2) cap <<= 1;
    if (cap > slots_.size() || ++stamp_ == 0) {
      slots_.assign(std::max(cap, slots_.size()), Slot{});
      stamp_ = 1;
    }
    cap = slots_.size();
    mask_ = cap - 1;
    std::fill(seen_.begin(), seen_.end(), 0);
  }
  const Point* find(std::int32_t cx, std::int32_t cy) const noexcept {
    const std::uint64_t f = fingerprint(cx, cy);
    if (!(seen_[f >> 6] >> (f & 63) & 1)) return nullptr;
    for (std::size_t i = hash(cx, cy) & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.stamp != stamp_) return nullptr;
      if (s.cx == cx && s.cy == cy) return &s.p;
    }
  }
  void put(std::int32_t cx, std::int32_t cy, Point p) noexcept {
    const std::uint64_t f = fingerprint(cx, cy);
    seen_[f >> 6] |= std::uint64_t{1} << (f & 63);
    for (std::size_t i = hash(cx, cy) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.stamp != stamp_) {
        s = {cx, cy, stamp_, p};
        return;
      }
      if (s.cx == cx && s.cy == cy) {
        s.p = p;
        return;
      }
    }
  }

 private:
  struct Slot {
    std::int32_t cx = 0, cy = 0;
    std::uint32_t stamp = 0;
    Point p;
  };
  // Neighbouring cells of a row land in neighbouring slots, rows far apart:
  // candidates come in spatial order (sweeps, polygon vertices), so this keeps
  // the probes of consecutive candidates on the same cache lines.
  std::size_t hash(std::int32_t cx, std::int32_t cy) const noexcept {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(cx) +
                                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(cy)) * 0x9E3779B97F4A7C15ull);
  }
  // One bit per cell hash, small enough to stay in cache: most looked-up
  // cells hold nothing, and the bit says so without touching the slots.
  static constexpr int kSeenBits = 20;
  std::uint64_t fingerprint(std::int32_t cx, std::int32_t cy) const noexcept {
    const std::uint64_t v = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32) |
                            static_cast<std::uint32_t>(cy);
    return (v * 0xC2B2AE3D27D4EB4Full) >> (64 - kSeenBits);
  }
  std::vector<std::uint64_t> seen_ = std::vector<std::uint64_t>(std::size_t{1} << (kSeenBits - 6), 0);
  std::vector<Slot> slots_;
  std::uint32_t stamp_ = 0;
  std::size_t mask_ = 0;
};

}  // namespace

Candidates filter_candidates_multi_resolution(const Candidates& candidates, double d) {
  if (candidates.empty()) return {};
  if (d <= 0.0) return candidates;
  // At most one kept point per candidate, so the table never fills past half.
  thread_local CellTable cells;
  cells.reset(candidates.size());
  const double d2 = d * d;
  Candidates out;
  out.reserve(candidates.size());
  for (const Point c : candidates) {
    const std::int32_t ox = spatial_grid2d::cell_index(c.x, d);
    const std::int32_t oy = spatial_grid2d::cell_index(c.y, d);
    bool close = false;
    for (int i = -1; i <= 1 && !close; ++i)
      for (int j = -1; j <= 1 && !close; ++j) {
        // Neighbours of a saturated cell wrap in 64 bits, not in 32.
        const std::int64_t cx = static_cast<std::int64_t>(ox) + i;
        const std::int64_t cy = static_cast<std::int64_t>(oy) + j;
        if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) continue;
        const Point* kept = cells.find(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy));
        if (!kept) continue;
        const double dx = c.x - kept->x;
        const double dy = c.y - kept->y;
        close = dx * dx + dy * dy < d2;
      }
    if (close) continue;
    cells.put(ox, oy, c);
    out.push_back(c);
  }
  return out;
}

Candidates filter_dist(const Candidates& candidates, double curve_tolerance) {
  const double t = std::isnan(curve_tolerance) ? 0.1 : std::max(curve_tolerance, 0.1);
  return filter_candidates_multi_resolution(candidates, 2.0 * t);
}

}  // namespace tolvik::geo::algo::nest2d
