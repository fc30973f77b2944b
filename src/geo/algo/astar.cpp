/*
 * Finds a path between two points by rasterising the free polygons into a grid and running A* over
 * its unblocked cells with eight-way steps. Obstacles are grown first, so a single test per cell
 * centre decides whether the cell is blocked. Both ends are then snapped to free cells, which
 * requires the finished blocked map. The search records the cheapest known cost and the parent of
 * each reached cell, and the path is read back from the goal through those parents. The result
 * runs between cell centres, not the exact points passed in.
 */
#include "geo/algo/astar.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <queue>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::algo::astar {

namespace {

namespace poly = geo::shape::polygon;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr int kSnapRings = 9;

// Key whose signed integer order is the IEEE total order of the double.
std::int64_t total_order_key(double v) {
  auto i = std::bit_cast<std::int64_t>(v);
  // Non-negative values keep their bits. For negative ones the bits below the sign are flipped, so
  // that a larger magnitude gives a smaller key and -2.0 sorts before -1.0.
  return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

// A queued cell whose cost improves is not updated but pushed again, so one cell may have several
// entries. Breaking ties by cell index keeps the search order deterministic.
struct Entry {
  std::int64_t priority;
  std::size_t cell;
  // Inverted for std::priority_queue's max-heap: smallest priority, then smallest cell, on top.
  friend bool operator<(const Entry& a, const Entry& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.cell > b.cell;
  }
};

// Grid size from a double: saturating, negative and NaN give 0.
std::size_t to_cells(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= kMaxGridCells) return static_cast<std::size_t>(kMaxGridCells);
  return static_cast<std::size_t>(v);
}

// Truncated cell coordinate; saturated well inside int64 so ring offsets cannot overflow.
std::int64_t to_coord(double v) {
  constexpr double kLimit = 4.0e18;
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (v <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(v);
}

// Row-major raster: index = column + row * w, with rows growing along y. A nonzero `blocked` entry
// bars the cell.
struct Grid {
  std::size_t w = 0;
  std::size_t h = 0;
  Point origin;
  double cell = 1.0;
  std::vector<std::uint8_t> blocked;

  Point centre(std::size_t index) const {
    const std::size_t c = index % w;
    const std::size_t r = index / w;
    return {(static_cast<double>(c) + 0.5) * cell + origin.x, (static_cast<double>(r) + 0.5) * cell + origin.y};
  }

  // Searches square rings outwards from the cell holding p and returns the first free cell in row,
  // then column order. Within a ring this need not be the one nearest to p.
  std::optional<std::size_t> snap(Point p) const {
    const std::int64_t fx = to_coord((p.x - origin.x) / cell);
    const std::int64_t fy = to_coord((p.y - origin.y) / cell);
    const auto iw = static_cast<std::int64_t>(w);
    const auto ih = static_cast<std::int64_t>(h);
    for (int i = 0; i <= kSnapRings; ++i) {
      for (int dy = -i; dy <= i; ++dy) {
        for (int dx = -i; dx <= i; ++dx) {
          // Skips the inside of the square, which smaller rings have covered: ring 2 tests 16 of
          // its 25 cells.
          if (std::abs(dx) != i && std::abs(dy) != i) continue;
          const std::int64_t c = fx + dx;
          const std::int64_t r = fy + dy;
          if (c < 0 || r < 0 || c >= iw || r >= ih) continue;
          const auto index = static_cast<std::size_t>(c + r * iw);
          if (!blocked[index]) return index;
        }
      }
    }
    return std::nullopt;
  }
};

}  // namespace

std::optional<AStarPath> find_path(const Polygons& free_space, const Polygons& obstacles, Point from, Point to,
                                   double obstacle_margin, double cell_size) {
  TOLVIK_PROF("tolvik::geo::algo::astar::find_path");
  // Written as a negated comparison so that a NaN cell size is rejected too.
  if (free_space.empty() || !(cell_size > 0.0)) return std::nullopt;
  if (!std::isfinite(obstacle_margin)) throw lib::ValueError("obstacle_margin must be finite");
  // Half a cell is added to the margin because only cell centres are tested: margin 2 with cells
  // of 1 grows obstacles by 2.5.
  const double dilation = obstacle_margin + cell_size * 0.5;

  const Rect bounds = poly::get_polygon_group_bounds(free_space);
  Grid grid;
  grid.cell = cell_size;
  // Leaves one cell of border on each side of the bounds. A width of 10 with cells of 1 gives 12
  // columns starting at x_min - 1.
  grid.origin = {bounds.x_min - cell_size, bounds.y_min - cell_size};
  const double wd = std::ceil((bounds.x_max - bounds.x_min + 2.0 * cell_size) / cell_size);
  const double hd = std::ceil((bounds.y_max - bounds.y_min + 2.0 * cell_size) / cell_size);
  if (!(wd >= 2.0) || !(hd >= 2.0)) return std::nullopt;
  // Checked on the doubles, before the conversion to integers, so that neither the casts nor the
  // product below can overflow.
  lib::require_count_at_most(wd * hd, kMaxGridCells, "grid cells");
  grid.w = to_cells(wd);
  grid.h = to_cells(hd);
  const std::size_t cells = grid.w * grid.h;

  Polygons grown;
  for (const auto& obstacle : obstacles) {
    if (obstacle.size() < 3) continue;
    for (auto& ring : poly::offset_polygon(obstacle, poly::JoinStyle::Round, dilation)) {
      grown.push_back(std::move(ring));
    }
  }

  // Cells start blocked and are freed only if the centre lies in some free polygon and in no grown
  // ring.
  grid.blocked.assign(cells, 1);
  for (std::size_t i = 0; i < cells; ++i) {
    const Point c = grid.centre(i);
    bool walkable = false;
    for (const auto& region : free_space) {
      if (poly::is_point_in_polygon(region, c.x, c.y)) {
        walkable = true;
        break;
      }
    }
    if (!walkable) continue;
    for (const auto& ring : grown) {
      if (poly::is_point_in_polygon(ring, c.x, c.y)) {
        walkable = false;
        break;
      }
    }
    grid.blocked[i] = walkable ? 0 : 1;
  }

  const auto start = grid.snap(from);
  if (!start) return std::nullopt;
  const auto goal = grid.snap(to);
  if (!goal) return std::nullopt;
  if (*start == *goal) return AStarPath{{grid.centre(*start)}, 1, 0.0};

  std::vector<double> g(cells, std::numeric_limits<double>::max());
  std::vector<std::size_t> parent(cells, kNone);
  std::vector<std::uint8_t> closed(cells, 0);
  // Straight distance to the exact target. By the triangle inequality it drops by no more than the
  // cost of a step, rounding aside, so a closed cell already has its cheapest cost and need not be
  // reopened.
  auto h = [&](std::size_t index) { return distance(grid.centre(index), to); };
  std::priority_queue<Entry> open;
  g[*start] = 0.0;
  open.push({total_order_key(h(*start)), *start});

  static constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  static constexpr int kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  const double diagonal = std::sqrt(2.0) * cell_size;
  std::uint64_t visited = 0;
  bool reached = false;
  while (!open.empty()) {
    const std::size_t current = open.top().cell;
    open.pop();
    // A leftover entry from before a cheaper route was found; the cell has been expanded already.
    if (closed[current]) continue;
    closed[current] = 1;
    ++visited;
    if (current == *goal) {
      reached = true;
      break;
    }
    const auto cc = static_cast<std::int64_t>(current % grid.w);
    const auto cr = static_cast<std::int64_t>(current / grid.w);
    for (int k = 0; k < 8; ++k) {
      const std::int64_t nc = cc + kDx[k];
      const std::int64_t nr = cr + kDy[k];
      if (nc < 0 || nr < 0 || nc >= static_cast<std::int64_t>(grid.w) || nr >= static_cast<std::int64_t>(grid.h)) {
        continue;
      }
      const auto next = static_cast<std::size_t>(nc) + static_cast<std::size_t>(nr) * grid.w;
      if (grid.blocked[next] || closed[next]) continue;
      const double t = g[current] + ((kDx[k] != 0 && kDy[k] != 0) ? diagonal : cell_size);
      // The strict comparison keeps the first parent when two routes cost the same.
      if (t < g[next]) {
        parent[next] = current;
        g[next] = t;
        open.push({total_order_key(t + h(next)), next});
      }
    }
  }
  if (!reached) return std::nullopt;

  AStarPath path;
  path.visited = visited;
  // The start is closed first and so never gets a parent, which ends the walk there.
  for (std::size_t cell = *goal; cell != kNone; cell = parent[cell]) {
    path.waypoints.push_back(grid.centre(cell));
    if (cell == *start) break;
  }
  std::reverse(path.waypoints.begin(), path.waypoints.end());
  for (std::size_t i = 1; i < path.waypoints.size(); ++i) {
    // Measured between cell centres; the distances from `from` and `to` to their snapped cells are
    // not included.
    path.length += distance(path.waypoints[i - 1], path.waypoints[i]);
  }
  return path;
}

}  // namespace tolvik::geo::algo::astar
