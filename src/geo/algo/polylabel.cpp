#include "geo/algo/polylabel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <queue>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "geo/shape/ring_grid.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo::polylabel {

namespace {

double edge_distance(Point p, Point a, Point b) noexcept {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  Point closest = a;
  if (len >= 1e-6) {
    const double ux = dx / len, uy = dy / len;
    const double t = std::clamp((p.x - a.x) * ux + (p.y - a.y) * uy, 0.0, len);
    closest = {a.x + t * ux, a.y + t * uy};
  }
  return std::hypot(p.x - closest.x, p.y - closest.y);
}

double ring_distance(const Polygon& ring, Point p) noexcept {
  double best = std::numeric_limits<double>::infinity();
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) best = std::min(best, edge_distance(p, ring[i], ring[(i + 1) % n]));
  return best;
}

struct Cell {
  double x, y, h, d;
  double potential() const noexcept { return h + d; }
};

// IEEE-754 total order, so NaN potentials still give a strict weak order.
std::int64_t total_order_key(double v) noexcept {
  std::int64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

struct ByPotential {
  bool operator()(const Cell& a, const Cell& b) const noexcept {
    return total_order_key(a.potential()) < total_order_key(b.potential());
  }
};

// signed_distance over a shell and holes prepared once for the many cells of
// one search: an edge grid answers containment and the nearest edge from the
// edges near the point instead of every edge. The same values, bit for bit:
// the same edge_distance of the same edges, and the minimum of a set does not
// depend on the order it is taken in.
class PreparedRegion {
 public:
  PreparedRegion(const Polygon& shell, const Polygons& holes) : shell_(shell), holes_(holes) {
    // Rings of under three points are measured but never hold a point: the
    // grid leaves them out, so such input keeps the plain loops.
    bool small = false;
    for (const Polygon& h : holes) small = small || h.size() < 3;
    std::size_t n = shell.size();
    for (const Polygon& h : holes) n += h.size();
    if (small || n < kGridFrom) return;
    rings_.reserve(holes.size() + 1);
    rings_.push_back(shell);
    rings_.insert(rings_.end(), holes.begin(), holes.end());
    grid_ = shape::polygon::RingGrid(rings_);
    use_grid_ = grid_.usable();
  }

  double operator()(Point p) const {
    if (!use_grid_) return signed_distance(shell_, holes_, p);
    grid_.rings_containing(p, inside_);  // ascending: the shell first, then the holes in order
    if (inside_.empty() || inside_.front() != 0) {
      const double first = edge_distance(p, shell_[0], shell_[1]);
      return -std::max(first, 1.0);
    }
    const auto dist = [&](Point a, Point b) { return edge_distance(p, a, b); };
    if (inside_.size() > 1) {
      const std::uint32_t hole = inside_[1];
      return -grid_.nearest_edge(p, [&](std::uint32_t k) { return k == hole; }, dist);
    }
    return grid_.nearest_edge(p, [](std::uint32_t) { return true; }, dist);
  }

 private:
  // Below this many vertices the plain loops cost less than building the grid.
  static constexpr std::size_t kGridFrom = 64;

  const Polygon& shell_;
  const Polygons& holes_;
  Polygons rings_;
  shape::polygon::RingGrid grid_;
  bool use_grid_ = false;
  mutable std::vector<std::uint32_t> inside_;
};

}  // namespace

double signed_distance(const Polygon& shell, const Polygons& holes, Point p) noexcept {
  if (!shape::polygon::is_point_in_polygon(shell, p.x, p.y)) {
    const double first = shell.size() >= 2 ? edge_distance(p, shell[0], shell[1]) : 0.0;
    return -std::max(first, 1.0);
  }
  for (const Polygon& hole : holes)
    if (shape::polygon::is_point_in_polygon(hole, p.x, p.y)) return -ring_distance(hole, p);
  double best = ring_distance(shell, p);
  for (const Polygon& hole : holes) best = std::min(best, ring_distance(hole, p));
  return best;
}

std::optional<Point> get_polylabel(const Polygon& shell, const Polygons& holes, double precision) {
  lib::require_positive(precision, "precision");
  if (shell.size() < 3) return std::nullopt;
  Rect box{shell[0].x, shell[0].y, shell[0].x, shell[0].y};
  for (const Point& p : shell) {
    box.x_min = std::min(box.x_min, p.x);
    box.y_min = std::min(box.y_min, p.y);
    box.x_max = std::max(box.x_max, p.x);
    box.y_max = std::max(box.y_max, p.y);
  }
  const double w = box.x_max - box.x_min, h = box.y_max - box.y_min;
  if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  const double s = std::max(w, h) * (1.0 / 16.0);

  std::priority_queue<Cell, std::vector<Cell>, ByPotential> queue;
  std::size_t evaluated = 0;
  const PreparedRegion region(shell, holes);
  auto evaluate = [&](double x, double y) {
    lib::require_count_at_most(static_cast<double>(++evaluated), static_cast<double>(kMaxCells),
                               "polylabel cell count");
    return region({x, y});
  };
  const double seed_h = s / std::sqrt(2.0);
  for (double y = box.y_min + s / 2; y < box.y_max; y += s)
    for (double x = box.x_min + s / 2; x < box.x_max; x += s) {
      const double d = evaluate(x, y);
      if (d >= 0) queue.push({x, y, seed_h, d});
    }
  while (!queue.empty()) {
    const Cell c = queue.top();
    queue.pop();
    if (c.h < precision) return Point{c.x, c.y};
    const double h2 = c.h * 0.5;
    const double xs[4] = {c.x - h2, c.x - h2, c.x + h2, c.x + h2};
    const double ys[4] = {c.y - h2, c.y + h2, c.y - h2, c.y + h2};
    for (int k = 0; k < 4; ++k) {
      const double d = evaluate(xs[k], ys[k]);
      if (h2 + d >= 0) queue.push({xs[k], ys[k], h2, d});
    }
  }
  return std::nullopt;
}

}  // namespace tolvik::geo::algo::polylabel
