#pragma once
// A uniform grid of the edges of a set of rings, built once and asked many
// times: which rings hold a point (the same answer as is_point_in_polygon on
// each ring, a point on an edge counting as inside) and whether some edge lies
// within a distance of a segment. Queries read only the edges near the point
// or segment, and the crossing test only the edges of the point's row to its
// right, instead of every edge of every ring.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::shape::polygon {

// The cells of an nx x ny grid (cells of side `cell` from box's lower corner)
// visited in square blocks round q's cell (cq, rq), one ring of cells wider each
// time, until no unvisited cell can hold anything nearer than `nearest()` (the
// distance found so far, infinity while none). q may lie outside the box.
template <class Visit, class Nearest>
void visit_cells_outward(Point q, const Rect& box, double cell, int nx, int ny, int cq, int rq, Visit&& visit,
                         Nearest&& nearest) {
  // Rounding in the cell assignment and the distance is far below this; it
  // only keeps the stop test from passing over an edge right at the block's side.
  const double pad = 1e-9 * (1.0 + std::fabs(q.x) + std::fabs(q.y) + std::fabs(box.x_min) + std::fabs(box.y_min) +
                             std::fabs(box.x_max) + std::fabs(box.y_max));
  for (int k = 0;; ++k) {
    const int c0 = cq - k, c1 = cq + k, r0 = rq - k, r1 = rq + k;
    const int cc0 = std::max(c0, 0), cc1 = std::min(c1, nx - 1);
    if (r0 >= 0)
      for (int col = cc0; col <= cc1; ++col) visit(r0, col);
    if (k > 0 && r1 <= ny - 1)
      for (int col = cc0; col <= cc1; ++col) visit(r1, col);
    for (int row = std::max(r0 + 1, 0); row <= std::min(r1 - 1, ny - 1); ++row) {
      if (c0 >= 0) visit(row, c0);
      if (k > 0 && c1 <= nx - 1) visit(row, c1);
    }
    if (c0 <= 0 && r0 <= 0 && c1 >= nx - 1 && r1 >= ny - 1) return;
    double gap = std::numeric_limits<double>::infinity();
    if (c0 > 0) gap = std::min(gap, q.x - (box.x_min + c0 * cell));
    if (c1 < nx - 1) gap = std::min(gap, box.x_min + (c1 + 1) * cell - q.x);
    if (r0 > 0) gap = std::min(gap, q.y - (box.y_min + r0 * cell));
    if (r1 < ny - 1) gap = std::min(gap, box.y_min + (r1 + 1) * cell - q.y);
    if (gap > 0.0 && nearest() + pad < gap) return;
  }
}

class RingGrid {
 public:
  RingGrid() = default;
  // Rings with fewer than 3 points are left out; ring indices are positions in `rings`.
  explicit RingGrid(const Polygons& rings);

  // False when the rings hold a non-finite coordinate: then no query may be asked.
  bool usable() const noexcept { return usable_; }

  // Appends to `out` the index of every ring for which is_point_in_polygon
  // holds at q, in ascending order. `out` is cleared first.
  void rings_containing(Point q, std::vector<std::uint32_t>& out) const;

  // The index of q's cell when q lies in the grid's box and no edge meets
  // that cell, kNoCell otherwise. No boundary runs through such a cell, so
  // every point of it lies in the same rings: a caller may keep what
  // rings_containing said for one of them. Cells are numbered below cell_count().
  static constexpr std::size_t kNoCell = static_cast<std::size_t>(-1);
  std::size_t edge_free_cell(Point q) const noexcept;
  std::size_t cell_count() const noexcept { return cell_start_.empty() ? 0 : cell_start_.size() - 1; }

  // True when some edge of a ring k with want(k) lies closer than r to the
  // segment a-b, by line::get_segment_segment_distance.
  template <class Want>
  bool any_edge_within(Point a, Point b, double r, Want&& want) const;

  // The smallest project_on_edge distance_squared from q over all edges (each
  // taken from ring[i] to ring[i + 1]); the largest double when there are none.
  double nearest_edge_distance_squared(Point q) const;

  // The least dist(prev, cur) over the edges (ring[i] to ring[i + 1]) of the
  // rings k with want(k); infinity when there are none. dist must be a distance
  // from q to the edge, exact but for rounding: the search stops once no
  // unvisited edge can come nearer.
  template <class Want, class Dist>
  double nearest_edge(Point q, Want&& want, Dist&& dist) const;

 private:
  struct Edge {
    Point prev, cur;  // ring[i - 1], ring[i]
    double x_min, x_max, y_min, y_max;
    std::uint32_t ring;
    std::int32_t col0;  // first grid column the edge's box meets
  };

  int col_of(double x) const noexcept;
  int row_of(double y) const noexcept;
  bool edge_within(const Edge& e, Point a, Point b, double r) const;

  bool usable_ = false;
  std::vector<Rect> ring_bounds_;
  std::vector<Edge> edges_;
  Rect box_{};
  double inv_cell_ = 0.0, cell_ = 0.0;
  int nx_ = 0, ny_ = 0;
  std::vector<std::uint32_t> cell_start_;  // nx * ny + 1 offsets into cell_edges_
  std::vector<std::uint32_t> cell_edges_;
  // Per row, the edges that meet it, by their first column ascending (right)
  // and by their last column descending (left), with nx * ny + 1 offsets by
  // (row, that column): the ray of rings_containing reads a run of them
  // instead of every cell to the grid's side.
  std::vector<std::uint32_t> right_start_, right_edges_;
  std::vector<std::uint32_t> left_start_, left_edges_;
};

template <class Want>
bool RingGrid::any_edge_within(Point a, Point b, double r, Want&& want) const {
  if (edges_.empty()) return false;
  // A little wider than r, so that rounding in the box test never hides an
  // edge that the exact distance test would report.
  const double pad = r + 1e-9 * (1.0 + r);
  const double x0 = std::min(a.x, b.x) - pad, x1 = std::max(a.x, b.x) + pad;
  const double y0 = std::min(a.y, b.y) - pad, y1 = std::max(a.y, b.y) + pad;
  if (!(x1 >= box_.x_min && x0 <= box_.x_max && y1 >= box_.y_min && y0 <= box_.y_max)) return false;
  const int c0 = col_of(x0), c1 = col_of(x1), r0 = row_of(y0), r1 = row_of(y1);
  for (int row = r0; row <= r1; ++row)
    for (int col = c0; col <= c1; ++col) {
      const std::size_t cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(nx_) + col;
      for (std::uint32_t k = cell_start_[cell]; k < cell_start_[cell + 1]; ++k) {
        const Edge& e = edges_[cell_edges_[k]];
        if (e.x_max < x0 || e.x_min > x1 || e.y_max < y0 || e.y_min > y1) continue;
        if (want(e.ring) && edge_within(e, a, b, r)) return true;
      }
    }
  return false;
}

template <class Want, class Dist>
double RingGrid::nearest_edge(Point q, Want&& want, Dist&& dist) const {
  double best = std::numeric_limits<double>::infinity();
  if (edges_.empty()) return best;
  const auto visit = [&](int row, int col) {
    const std::size_t cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(nx_) + col;
    for (std::uint32_t k = cell_start_[cell]; k < cell_start_[cell + 1]; ++k) {
      const Edge& e = edges_[cell_edges_[k]];
      if (want(e.ring)) best = std::min(best, dist(e.prev, e.cur));
    }
  };
  visit_cells_outward(q, box_, cell_, nx_, ny_, col_of(q.x), row_of(q.y), visit, [&] { return best; });
  return best;
}

// get_signed_boundary_distance over rings prepared once for many points:
// their orientations and an edge grid. Same values as that function.
// Holds a reference to `rings`, which must outlive it unchanged.
class SignedBoundaryDistance {
 public:
  explicit SignedBoundaryDistance(const Polygons& rings);
  double operator()(Point q) const;
  const RingGrid& grid() const noexcept { return grid_; }

 private:
  const Polygons& rings_;
  std::vector<bool> ccw_;                 // per ring of 3 or more points
  std::vector<std::uint32_t> two_point_;  // rings of two points, measured but never containing
  RingGrid grid_;
};

// The obstacles of does_path_sweep_intersect_polygon, prepared once for many
// paths: their orientations and an edge grid. Same answers as that function.
// Holds references to `obstacles` and `bounds`, which must outlive it unchanged.
class SweepObstacles {
 public:
  SweepObstacles(const Polygons& obstacles, const std::vector<Rect>& bounds);
  bool path_sweep_intersects(const std::vector<Point>& path, double radius) const;

 private:
  bool in_material(Point q) const;

  const Polygons& obstacles_;
  const std::vector<Rect>& bounds_;
  std::size_t count_;
  std::vector<int> weight_;
  RingGrid grid_;
};

}  // namespace tolvik::geo::shape::polygon
