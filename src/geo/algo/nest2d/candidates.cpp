// Candidate generators and the distance filter of the position search.
#include <cmath>
#include <string>
#include <unordered_map>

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

Candidates filter_candidates_multi_resolution(const Candidates& candidates, double d) {
  if (candidates.empty()) return {};
  if (d <= 0.0) return candidates;
  using spatial_grid2d::CellKey;
  std::unordered_map<CellKey, Point, spatial_grid2d::CellKeyHash> cells;
  cells.reserve(candidates.size());
  const double d2 = d * d;
  Candidates out;
  for (const Point c : candidates) {
    const CellKey own{spatial_grid2d::cell_index(c.x, d), spatial_grid2d::cell_index(c.y, d)};
    bool close = false;
    for (int i = -1; i <= 1 && !close; ++i)
      for (int j = -1; j <= 1 && !close; ++j) {
        // Neighbours of a saturated cell wrap in 64 bits, not in 32.
        const std::int64_t cx = static_cast<std::int64_t>(own.cx) + i;
        const std::int64_t cy = static_cast<std::int64_t>(own.cy) + j;
        if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) continue;
        const auto it = cells.find({static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)});
        if (it == cells.end()) continue;
        const double dx = c.x - it->second.x;
        const double dy = c.y - it->second.y;
        close = dx * dx + dy * dy < d2;
      }
    if (close) continue;
    cells[own] = c;
    out.push_back(c);
  }
  return out;
}

Candidates filter_dist(const Candidates& candidates, double curve_tolerance) {
  const double t = std::isnan(curve_tolerance) ? 0.1 : std::max(curve_tolerance, 0.1);
  return filter_candidates_multi_resolution(candidates, 2.0 * t);
}

}  // namespace tolvik::geo::algo::nest2d
