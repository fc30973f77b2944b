/*
 * Measures how near each step comes to the boundary and keeps the closest pose of each contact. A
 * grid of boundary edges, built on the first step and reused while the area and radius match,
 * supplies the distance. on_step feeds that distance to a small state machine whose results gather
 * in the current segment. close_segment moves them to the finished segments, and only those are
 * thinned by prune.
 */
#include "ops/assembly/adaptive/wallhug.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::wallhug {

namespace polygon = geo::shape::polygon;
using geo::Point;

// Only "is the boundary nearer than the radius, and how near" matters to the
// tracker, and each step asked it of every edge of the valid area: the grid
// answers it from the edges within reach, with the same per-edge distance, so
// the same value wherever it is below the radius.
struct WallIndex {
  struct Edge {
    Point a, b;
  };
  const Polygons* source = nullptr;
  std::size_t vertices = 0;
  double radius = 0.0;
  double x0 = 0.0, y0 = 0.0, inv_cell = 0.0;
  long nx = 0, ny = 0;
  std::vector<std::uint32_t> start;  // nx * ny + 1 offsets into `cells`
  std::vector<std::uint32_t> cells;  // edge indices
  std::vector<Edge> edges;

  static std::size_t vertex_count(const Polygons& area) {
    std::size_t n = 0;
    for (const auto& ring : area) n += ring.size();
    return n;
  }

  // Compares the address, radius and vertex count, not the coordinates, so it relies on the area
  // staying unchanged between steps.
  bool matches(const Polygons& area, double r) const {
    return source == &area && radius == r && vertices == vertex_count(area);
  }

  WallIndex(const Polygons& area, double r) : source(&area), vertices(vertex_count(area)), radius(r) {
    double x_min = std::numeric_limits<double>::infinity(), y_min = x_min, x_max = -x_min, y_max = -x_min;
    for (const auto& ring : area) {
      const std::size_t n = ring.size();
      if (n < 2) continue;
      for (std::size_t i = 0; i < n; ++i) {
        // The modulo adds the closing edge from the last vertex to the first.
        edges.push_back({ring[i], ring[(i + 1) % n]});
        x_min = std::min(x_min, ring[i].x);
        x_max = std::max(x_max, ring[i].x);
        y_min = std::min(y_min, ring[i].y);
        y_max = std::max(y_max, ring[i].y);
      }
    }
    // Returning here leaves nx at 0, which makes distance_within scan the edge list instead of the
    // grid.
    if (edges.empty() || !std::isfinite(x_min + x_max + y_min + y_max) || !(r > 0.0) || !std::isfinite(r)) return;
    // Cells of about a diameter, at most a few per edge.
    const double w = x_max - x_min, h = y_max - y_min;
    // Doubling the cell bounds the memory for a large area with few edges. For 100 by 50 with r =
    // 3 and 4 edges the cap is 32: cells of 6 give 153, of 12 give 45, of 24 give 15, so 24 is
    // used.
    double cell = std::max(2.0 * r, 1e-9);
    const double cap = 4.0 * static_cast<double>(edges.size()) + 16.0;
    while ((std::floor(w / cell) + 1.0) * (std::floor(h / cell) + 1.0) > cap) cell *= 2.0;
    x0 = x_min;
    y0 = y_min;
    inv_cell = 1.0 / cell;
    nx = static_cast<long>(std::floor(w * inv_cell)) + 1;
    ny = static_cast<long>(std::floor(h * inv_cell)) + 1;
    std::vector<std::uint32_t> count(static_cast<std::size_t>(nx * ny) + 1, 0);
    // Visits the cells of the edge's bounding box, which may include some the edge does not cross;
    // that costs time but misses no edge.
    auto each_cell = [&](const Edge& e, auto&& f) {
      const long c0 = col(std::min(e.a.x, e.b.x)), c1 = col(std::max(e.a.x, e.b.x));
      const long r0 = row(std::min(e.a.y, e.b.y)), r1 = row(std::max(e.a.y, e.b.y));
      for (long j = r0; j <= r1; ++j)
        for (long i = c0; i <= c1; ++i) f(static_cast<std::size_t>(j * nx + i));
    };
    // Counting one place ahead makes the running sum yield offsets: cells holding 2, 0 and 3 edges
    // give 0, 2, 2, 5.
    for (const Edge& e : edges) each_cell(e, [&](std::size_t c) { ++count[c + 1]; });
    for (std::size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
    // Copied before the fill, because count then serves as the write cursor of each cell and its
    // offsets move.
    start = count;
    cells.resize(start.back());
    for (std::size_t k = 0; k < edges.size(); ++k)
      each_cell(edges[k], [&](std::size_t c) { cells[count[c]++] = static_cast<std::uint32_t>(k); });
  }

  // Clamping sends a coordinate outside the grid to the border cell, so a window that overhangs
  // the edge still has valid indices.
  long col(double x) const { return std::clamp(static_cast<long>(std::floor((x - x0) * inv_cell)), 0L, nx - 1); }
  long row(double y) const { return std::clamp(static_cast<long>(std::floor((y - y0) * inv_cell)), 0L, ny - 1); }

  // The distance to the nearest edge when it is below `reach` (at most the
  // radius the index was made for), else infinity.
  double distance_within(Point q, double reach) const {
    double best = std::numeric_limits<double>::infinity();
    if (nx == 0) {
      // An area the grid could not hold: every edge.
      for (const Edge& e : edges) best = std::min(best, edge_distance_squared(e, q));
      return best < reach * reach ? std::sqrt(best) : std::numeric_limits<double>::infinity();
    }
    // An edge within reach has its nearest point inside this square, so the cells the square
    // touches are enough. An edge listed in several cells is measured again, which does not alter
    // the minimum.
    const double x_lo = q.x - reach, x_hi = q.x + reach, y_lo = q.y - reach, y_hi = q.y + reach;
    if (x_hi < x0 || y_hi < y0 || x_lo > x0 + static_cast<double>(nx) / inv_cell ||
        y_lo > y0 + static_cast<double>(ny) / inv_cell)
      return best;
    for (long j = row(y_lo), j1 = row(y_hi); j <= j1; ++j)
      for (long i = col(x_lo), i1 = col(x_hi); i <= i1; ++i) {
        const std::size_t c = static_cast<std::size_t>(j * nx + i);
        for (std::uint32_t k = start[c]; k < start[c + 1]; ++k)
          best = std::min(best, edge_distance_squared(edges[cells[k]], q));
      }
    // best is a squared distance, and the visited cells can also hold edges beyond reach, hence
    // the test before the root.
    return best < reach * reach ? std::sqrt(best) : std::numeric_limits<double>::infinity();
  }

  // As get_polygon_closest_point measures it.
  static double edge_distance_squared(const Edge& e, Point q) {
    const Point d = e.b - e.a;
    const double len2 = geo::dot(d, d);
    double t = 0.0;
    // An edge shorter than about 1e-6 counts as its point a, avoiding a division by almost zero.
    // For a = (0, 0), b = (10, 0) and q = (12, 3), t is clamped from 1.2 to 1 and the result is
    // 13.
    if (!(len2 < 1e-12)) t = std::clamp(geo::dot(q - e.a, d) / len2, 0.0, 1.0);
    const Point c = e.a + d * t;
    const Point r = q - c;
    return geo::dot(r, r);
  }
};

std::vector<ToolPose> WallHugSegments::ordered_points() const {
  std::vector<ToolPose> out = current;
  for (const auto& seg : finished) out.insert(out.end(), seg.begin(), seg.end());
  return out;
}

void WallHugTracker::on_step(Point3 position, const Polygons& valid_area, double heading, double radius) {
  double d = std::numeric_limits<double>::max();
  {
    TOLVIK_PROF("tolvik::ops::assembly::adaptive::wallhug::envelope_distance");
    if (!index_ || !index_->matches(valid_area, radius)) index_ = std::make_shared<const WallIndex>(valid_area, radius);
    // A little beyond the radius, so that the test below sees the same values.
    d = index_->distance_within({position.x, position.y}, radius + 1e-6);
  }
  const bool near = d < radius + 1e-9;
  const ToolPose pose{position, heading};
  // Off the wall, a near step opens a contact with its own pose as the nearest so far; nothing is
  // recorded yet.
  if (!on_wall) {
    if (near) {
      on_wall = true;
      plateau_count = 0;
      nearest = {pose, d};
    }
    return;
  }
  if (!near) {
    // Contact ended by leaving the radius: its closest pose is recorded, not the one where it
    // left.
    if (nearest) segments.current.push_back(nearest->first);
    nearest.reset();
    on_wall = false;
    plateau_count = 0;
    return;
  }
  if (!nearest) return;
  // Taken out first, so a branch that keeps the contact open must put a pose back.
  const auto old = *nearest;
  nearest.reset();
  const double d0 = old.second;
  if (d0 > d) {
    nearest = {pose, d};
    plateau_count = 0;
  } else if (d > d0 + 1e-9) {
    // Moving away ends the contact even while still within the radius: distances 2.0, 1.5, 1.8
    // record the pose at 1.5. The next near step opens a new contact.
    segments.current.push_back(old.first);
    on_wall = false;
    plateau_count = 0;
  } else {
    // The distance holds level within 1e-9. The fourth such step records the stored pose, then the
    // count restarts with the contact still open.
    ++plateau_count;
    if (plateau_count > 3) {
      segments.current.push_back(old.first);
      plateau_count = 0;
    }
    nearest = old;
  }
}

void WallHugTracker::prune(Point3 position, double radius) {
  const double r2 = radius * radius;
  for (auto& seg : segments.finished)
    std::erase_if(seg, [&](const ToolPose& p) {
      const double dx = p.pos.x - position.x, dy = p.pos.y - position.y;
      // The negated test also drops points exactly at the radius.
      return !(dx * dx + dy * dy > r2);
    });
  // Removing emptied segments keeps zero counts for them out of segment_counts_ref.
  std::erase_if(segments.finished, [](const std::vector<ToolPose>& s) { return s.empty(); });
}

void WallHugTracker::close_segment() {
  // A contact still open is dropped without being recorded.
  nearest.reset();
  on_wall = false;
  if (!segments.current.empty()) {
    segments.finished.push_back(std::move(segments.current));
    // A moved-from vector has no guaranteed content, so it is cleared before reuse.
    segments.current.clear();
  }
}

std::vector<std::uint32_t> WallHugTracker::segment_counts_ref() const {
  std::vector<std::uint32_t> out;
  out.reserve(segments.finished.size() + 1);
  // The current segment's count comes first even when it is zero, so the later entries line up
  // with the finished segments.
  out.push_back(static_cast<std::uint32_t>(segments.current.size()));
  for (const auto& seg : segments.finished) out.push_back(static_cast<std::uint32_t>(seg.size()));
  return out;
}

}  // namespace tolvik::ops::assembly::adaptive::wallhug
