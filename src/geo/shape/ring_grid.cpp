/*
 * Buckets ring edges into a uniform grid stored as flat index arrays with offset tables. The
 * constructor picks a cell size, registers an edge in the cells its box meets, and builds two
 * per-row orders for the ray test. Queries find cells with the same clamped column and row
 * functions that placed the edges, so lookup and registration agree. The signed distance takes its
 * sign from the containment query and its size from the nearest-edge query, and falls back to the
 * plain function when the grid is not usable.
 */
#include "geo/shape/ring_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"

namespace tolvik::geo::shape::polygon {

namespace {

// Grid cells per edge, and the registrations (cells met by edge boxes) per
// edge beyond which the grid is made coarser.
constexpr double kCellsPerEdge = 2.0;
constexpr double kRegistrationsPerEdge = 32.0;

}  // namespace

RingGrid::RingGrid(const Polygons& rings) {
  // Skipped rings keep a zero box so that indices still match `rings`; they own no edges, so the
  // containment query does not reach it.
  ring_bounds_.assign(rings.size(), Rect{});
  bool first = true;
  std::size_t edge_count = 0;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    const Polygon& ring = rings[k];
    if (ring.size() < 3) continue;
    Rect b{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
    for (const Point p : ring) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;  // usable_ stays false
      b.x_min = std::min(b.x_min, p.x);
      b.x_max = std::max(b.x_max, p.x);
      b.y_min = std::min(b.y_min, p.y);
      b.y_max = std::max(b.y_max, p.y);
    }
    ring_bounds_[k] = b;
    if (first) {
      box_ = b;
      first = false;
    } else {
      box_ = {std::min(box_.x_min, b.x_min), std::min(box_.y_min, b.y_min), std::max(box_.x_max, b.x_max),
              std::max(box_.y_max, b.y_max)};
    }
    edge_count += ring.size();
  }
  usable_ = true;
  // Without edges there are no cells either, which is why the queries test edges_ before reading
  // an offset.
  if (edge_count == 0) return;
  edges_.reserve(edge_count);
  for (std::size_t k = 0; k < rings.size(); ++k) {
    const Polygon& ring = rings[k];
    if (ring.size() < 3) continue;
    // Starting from the last point makes the closing edge the first one stored.
    Point prev = ring.back();
    for (const Point cur : ring) {
      edges_.push_back({prev, cur, std::min(prev.x, cur.x), std::max(prev.x, cur.x), std::min(prev.y, cur.y),
                        std::max(prev.y, cur.y), static_cast<std::uint32_t>(k), 0});
      prev = cur;
    }
  }

  const double w = box_.x_max - box_.x_min, h = box_.y_max - box_.y_min;
  const double e = static_cast<double>(edges_.size());
  // Aims at two cells per edge: a 100 x 50 box with 25 edges gives sqrt(5000 / 50) = 10, hence 11
  // x 6 cells, since the far side needs a column and a row of its own.
  double cell = std::sqrt(w * h / (kCellsPerEdge * e));
  // A flat box has no area, so its longer side is divided instead; if all points coincide, the
  // next line settles on 1.
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = std::max(w, h) / (kCellsPerEdge * e);
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
  for (;;) {
    inv_cell_ = 1.0 / cell;
    // The cap is applied while the value is still a double, which keeps the conversion to int in
    // range.
    nx_ = static_cast<int>(std::min(std::floor(w * inv_cell_) + 1.0, 1e6));
    ny_ = static_cast<int>(std::min(std::floor(h * inv_cell_) + 1.0, 1e6));
    const double cells = static_cast<double>(nx_) * static_cast<double>(ny_);
    double registrations = 0.0;
    // The cheap cell count is checked first; counting registrations walks over all edges and is
    // done only for a grid of acceptable size.
    if (cells <= kCellsPerEdge * e * 2.0 + 16.0) {
      for (const Edge& g : edges_)
        registrations += static_cast<double>(col_of(g.x_max) - col_of(g.x_min) + 1) *
                         static_cast<double>(row_of(g.y_max) - row_of(g.y_min) + 1);
      if (registrations <= kRegistrationsPerEdge * e + 1024.0) break;
    }
    // Doubling drives the grid towards one cell, where an edge registers once.
    cell *= 2.0;
  }
  cell_ = cell;

  const std::size_t cells = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  cell_start_.assign(cells + 1, 0);
  for (Edge& g : edges_) {
    g.col0 = col_of(g.x_min);
    const int c1 = col_of(g.x_max), r0 = row_of(g.y_min), r1 = row_of(g.y_max);
    for (int row = r0; row <= r1; ++row)
      for (int col = g.col0; col <= c1; ++col) ++cell_start_[static_cast<std::size_t>(row) * nx_ + col + 1];
  }
  // Counts were stored one slot up, so a running sum turns them into start offsets: 0, 2, 0, 3
  // becomes 0, 2, 2, 5, and cell c owns the range from entry c to entry c + 1.
  for (std::size_t c = 0; c < cells; ++c) cell_start_[c + 1] += cell_start_[c];
  cell_edges_.resize(cell_start_[cells]);
  // Write cursors are a copy, because cell_start_ must keep the starts for the queries.
  std::vector<std::uint32_t> fill(cell_start_.begin(), cell_start_.end() - 1);
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const Edge& g = edges_[i];
    const int c1 = col_of(g.x_max), r0 = row_of(g.y_min), r1 = row_of(g.y_max);
    for (int row = r0; row <= r1; ++row)
      for (int col = g.col0; col <= c1; ++col)
        cell_edges_[fill[static_cast<std::size_t>(row) * nx_ + col]++] = static_cast<std::uint32_t>(i);
  }

  // Counting sorts of (edge, row) by (row, first column) and by (row, last
  // column from the right).
  right_start_.assign(cells + 1, 0);
  left_start_.assign(cells + 1, 0);
  std::vector<std::int32_t> col1(edges_.size());
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const Edge& g = edges_[i];
    col1[i] = col_of(g.x_max);
    // Here an edge is entered once per row it meets, not once per cell, so the ray meets it a
    // single time.
    for (int row = row_of(g.y_min), r1 = row_of(g.y_max); row <= r1; ++row) {
      const std::size_t base = static_cast<std::size_t>(row) * nx_;
      ++right_start_[base + g.col0 + 1];
      // Columns are mirrored so that ascending slots run from right to left: with 11 columns, an
      // edge ending in column 8 goes to slot 2.
      ++left_start_[base + (nx_ - 1 - col1[i]) + 1];
    }
  }
  for (std::size_t c = 0; c < cells; ++c) {
    right_start_[c + 1] += right_start_[c];
    left_start_[c + 1] += left_start_[c];
  }
  right_edges_.resize(right_start_[cells]);
  left_edges_.resize(left_start_[cells]);
  std::vector<std::uint32_t> right_fill(right_start_.begin(), right_start_.end() - 1);
  std::vector<std::uint32_t> left_fill(left_start_.begin(), left_start_.end() - 1);
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const Edge& g = edges_[i];
    for (int row = row_of(g.y_min), r1 = row_of(g.y_max); row <= r1; ++row) {
      const std::size_t base = static_cast<std::size_t>(row) * nx_;
      right_edges_[right_fill[base + g.col0]++] = static_cast<std::uint32_t>(i);
      left_edges_[left_fill[base + (nx_ - 1 - col1[i])]++] = static_cast<std::uint32_t>(i);
    }
  }
}

// Clamps to the first or last column, also for x outside the box, and maps NaN to 0. The result
// never decreases as x grows, so an edge's x range covers a gapless run of columns.
int RingGrid::col_of(double x) const noexcept {
  const double f = std::floor((x - box_.x_min) * inv_cell_);
  if (!(f > 0.0)) return 0;
  if (f >= static_cast<double>(nx_ - 1)) return nx_ - 1;
  return static_cast<int>(f);
}

int RingGrid::row_of(double y) const noexcept {
  const double f = std::floor((y - box_.y_min) * inv_cell_);
  if (!(f > 0.0)) return 0;
  if (f >= static_cast<double>(ny_ - 1)) return ny_ - 1;
  return static_cast<int>(f);
}

bool RingGrid::edge_within(const Edge& e, Point a, Point b, double r) const {
  // The ring's edge from ring[i] to ring[i + 1], as the whole-ring tests take it.
  return line::get_segment_segment_distance(a, b, e.prev, e.cur) < r;
}

void RingGrid::rings_containing(Point q, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (edges_.empty()) return;
  const double x = q.x, y = q.y;
  // Written as a negated conjunction so that a NaN coordinate is turned away too.
  if (!(x >= box_.x_min && x <= box_.x_max && y >= box_.y_min && y <= box_.y_max)) return;
  const int row = row_of(y), col = col_of(x);
  const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(nx_);
  // The ray runs to the nearer side of the grid: a closed ring crosses the
  // point's row an even number of times, so off the boundary both sides give
  // the same parity. Each edge that meets the row is met once: in the point's
  // cell, or in the cell of its box nearest to the point on the ray's side.
  const bool right = nx_ - 1 - col <= col;
  // Reused between calls to save allocations, and per thread so that concurrent queries do not
  // share it.
  thread_local std::vector<std::uint32_t> crossings;
  crossings.clear();
  auto cross = [&](const Edge& e) {
    const Point prev = e.prev, cur = e.cur;
    // Half-open rule: an edge counts if one end is above y and the other is not. With y = 5, an
    // edge from 0 to 5 is skipped and one from 5 to 10 counts, so a vertex passed at ray height
    // counts once. Horizontal edges are skipped, which keeps the division below away from zero.
    if ((y < cur.y) == (y < prev.y)) return;
    const double at = prev.x + (y - prev.y) * (cur.x - prev.x) / (cur.y - prev.y);
    if (right ? x < at : x > at) crossings.push_back(e.ring);
  };
  for (std::uint32_t k = cell_start_[base + col]; k < cell_start_[base + col + 1]; ++k) {
    const Edge& e = edges_[cell_edges_[k]];
    const Point a = e.prev, b = e.cur;
    if (e.x_min <= x && x <= e.x_max && e.y_min <= y && y <= e.y_max &&
        std::fabs((b.y - a.y) * (x - a.x) - (b.x - a.x) * (y - a.y)) < 1e-9) {
      out.push_back(e.ring);  // on the boundary: inside, whatever the crossings say
    }
    cross(e);
  }
  const std::size_t row_end = base + static_cast<std::size_t>(nx_);
  if (right) {
    // Starts one column past the point's own. An edge that begins at or before that column either
    // reaches it, and was met in the cell, or ends to the left and cannot cross the ray.
    for (std::uint32_t k = right_start_[base + col + 1]; k < right_start_[row_end]; ++k)
      cross(edges_[right_edges_[k]]);
  } else {
    for (std::uint32_t k = left_start_[base + (nx_ - 1 - col) + 1]; k < left_start_[row_end]; ++k)
      cross(edges_[left_edges_[k]]);
  }
  std::sort(crossings.begin(), crossings.end());
  for (std::size_t i = 0; i < crossings.size();) {
    std::size_t j = i;
    while (j < crossings.size() && crossings[j] == crossings[i]) ++j;
    // After sorting, a ring's crossings are adjacent: 0, 0, 3 means two for ring 0, so outside,
    // and one for ring 3, so inside.
    if ((j - i) % 2 == 1) out.push_back(crossings[i]);
    i = j;
  }
  std::sort(out.begin(), out.end());
  // A ring can be reported twice, by two edges sharing a vertex at q or by boundary and parity
  // together.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  // A point outside a ring's own box is outside the ring.
  std::erase_if(out, [&](std::uint32_t k) {
    const Rect& b = ring_bounds_[k];
    return x < b.x_min || x > b.x_max || y < b.y_min || y > b.y_max;
  });
}

std::size_t RingGrid::edge_free_cell(Point q) const noexcept {
  if (!usable_ || edges_.empty()) return kNoCell;
  if (!(q.x >= box_.x_min && q.x <= box_.x_max && q.y >= box_.y_min && q.y <= box_.y_max)) return kNoCell;
  const std::size_t cell = static_cast<std::size_t>(row_of(q.y)) * static_cast<std::size_t>(nx_) + col_of(q.x);
  return cell_start_[cell] == cell_start_[cell + 1] ? cell : kNoCell;
}

double RingGrid::nearest_edge_distance_squared(Point q) const {
  double best = std::numeric_limits<double>::max();
  if (edges_.empty()) return best;
  const auto visit = [&](int row, int col) {
    const std::size_t cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(nx_) + col;
    for (std::uint32_t k = cell_start_[cell]; k < cell_start_[cell + 1]; ++k) {
      const Edge& e = edges_[cell_edges_[k]];
      best = std::min(best, project_on_edge(e.prev, e.cur, q).distance_squared);
    }
  };
  // Square blocks of cells around q's cell, one ring of cells wider each
  // time, until no cell outside the block can hold a closer edge.
  visit_cells_outward(q, box_, cell_, nx_, ny_, col_of(q.x), row_of(q.y), visit, [&] {
    // The walk compares plain distances while best is squared; the largest double becomes infinity
    // so that the search goes on until an edge is found.
    return best < std::numeric_limits<double>::max() ? std::sqrt(best) : std::numeric_limits<double>::infinity();
  });
  return best;
}

SignedBoundaryDistance::SignedBoundaryDistance(const Polygons& rings) : rings_(rings), grid_(rings) {
  ccw_.assign(rings.size(), false);
  for (std::size_t k = 0; k < rings.size(); ++k) {
    // A ring of zero area counts as clockwise.
    if (rings[k].size() >= 3) ccw_[k] = get_polygon_signed_area(rings[k]) > 0.0;
    if (rings[k].size() == 2) two_point_.push_back(static_cast<std::uint32_t>(k));
  }
}

double SignedBoundaryDistance::operator()(Point q) const {
  if (!grid_.usable()) return get_signed_boundary_distance(rings_, q.x, q.y);
  thread_local std::vector<std::uint32_t> inside;
  grid_.rings_containing(q, inside);
  bool in_ccw = false, in_cw = false;
  for (const std::uint32_t k : inside) (ccw_[k] ? in_ccw : in_cw) = true;
  double best = grid_.nearest_edge_distance_squared(q);
  for (const std::uint32_t k : two_point_) {
    const Polygon& ring = rings_[k];
    // Both directions are measured, as a closed ring of two points has both edges.
    best = std::min(best, project_on_edge(ring[0], ring[1], q).distance_squared);
    best = std::min(best, project_on_edge(ring[1], ring[0], q).distance_squared);
  }
  const double d = best < std::numeric_limits<double>::max() ? std::sqrt(best) : best;
  // Negative only inside a counterclockwise ring and outside all clockwise ones: a point in an
  // outline gets -d, but one in a clockwise hole within it gets +d.
  return (in_ccw && !in_cw) ? -d : d;
}

}  // namespace tolvik::geo::shape::polygon
