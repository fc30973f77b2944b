/*
 * Walks a tool centre through a slot, from the entry side to the far end. find_slot_path shrinks
 * the slot by the tool radius, picks the longer axis of its bounds and finds a first point near
 * the entry. It then steps along a heading, while probe_disk_centroid pulls each trial point
 * towards the middle of the room around it. Path, heading and visited cells carry the walk's
 * state; it ends when no probe answers, progress stops, the step turns back, a cell repeats or the
 * iteration cap is met.
 */
#include "ops/feature/slot_path.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"

namespace tolvik::ops::feature::slot_path {

namespace {

namespace polygon = geo::shape::polygon;

constexpr std::uint64_t kProbeVertices = 24;

struct Cell {
  std::int64_t x, y;
  friend bool operator==(Cell a, Cell b) { return a.x == b.x && a.y == b.y; }
};
struct CellHash {
  std::size_t operator()(Cell c) const noexcept {
    return std::hash<std::int64_t>{}(c.x) * 0x9E3779B97F4A7C15ull ^ std::hash<std::int64_t>{}(c.y);
  }
};

// Rounded half away from zero, saturated, NaN to 0.
std::int64_t cell_coord(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // INT64_MAX has no exact double, so the limit is 2^63 itself; casting a value that large would
  // be undefined.
  if (r >= 9.2233720368547758e18) return INT64_MAX;
  if (r <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<std::int64_t>(r);
}

Cell cell_of(Point p, double q) { return {cell_coord(p.x / q), cell_coord(p.y / q)}; }

double along(Point p, bool x_axis) { return x_axis ? p.x : p.y; }

Point on_axis(double a, double cross, bool x_axis) { return x_axis ? Point{a, cross} : Point{cross, a}; }

// Edge i runs from point i to the next one, so the point count bounds it. find_slot_path calls
// this before its own size test, so a bad index throws even for a polygon of two points.
void check_entry_edges(const std::vector<std::size_t>& entry_edges, std::size_t n) {
  for (std::size_t i : entry_edges)
    if (i >= n)
      throw lib::ValueError("entry_edges: edge index " + std::to_string(i) +
                            " is not below the slot polygon's point count " + std::to_string(n));
}

}  // namespace

std::optional<Point> probe_disk_centroid(const Polygons& region, Point centre, double radius) {
  const Polygon disk = polygon::get_circle_polygon(centre, radius, kProbeVertices);
  const Polygons pieces = polygon::get_polygons_group_intersection({disk}, region);
  const Polygon* best = nullptr;
  double best_area = 0.0;
  for (const Polygon& piece : pieces) {
    const double a = polygon::get_polygon_area(piece);
    if (best == nullptr || a >= best_area) {
      best = &piece;
      best_area = a;
    }
  }
  if (best == nullptr || best->size() < 3 || best_area < 1e-12) return std::nullopt;
  // A wall that cuts the disk shifts this centroid away from itself, which is what steers the walk
  // to the middle.
  return polygon::get_polygon_centroid(*best);
}

std::optional<std::vector<Point>> find_slot_path(const Polygon& slot_polygon,
                                                 const std::vector<std::size_t>& entry_edges, Point entry_point,
                                                 double tool_radius) {
  const std::size_t n = slot_polygon.size();
  check_entry_edges(entry_edges, n);
  if (n < 3 || entry_edges.empty()) return std::nullopt;
  const double r = tool_radius;
  if (!std::isfinite(r)) return std::nullopt;

  const Polygons eroded = polygon::offset_polygon(slot_polygon, polygon::JoinStyle::Miter, -r);
  if (eroded.empty()) return std::nullopt;
  const geo::Rect sb = polygon::get_polygon_group_bounds({slot_polygon});
  const geo::Rect eb = polygon::get_polygon_group_bounds(eroded);

  const bool x_axis = (sb.x_max - sb.x_min) >= (sb.y_max - sb.y_min);
  const Point sb_min{sb.x_min, sb.y_min}, sb_max{sb.x_max, sb.y_max};
  const Point eb_min{eb.x_min, eb.y_min}, eb_max{eb.x_max, eb.y_max};

  const std::size_t i = entry_edges.front();
  const Point m = (slot_polygon[i] + slot_polygon[(i + 1) % n]) * 0.5;
  const Point c = (sb_min + sb_max) * 0.5;
  double ref = along(m, x_axis);
  // An edge centred on the long axis, such as a long side, tells no direction, so the entry point
  // decides.
  if (std::fabs(ref - along(c, x_axis)) < 1e-12) ref = along(entry_point, x_axis);
  // For bounds 0 to 100 on x and an entry edge at x = 0, dir is 1 and the start is the low end of
  // the eroded bounds; with radius 3 and that end at 3, the first probe sits at 3.3.
  const double dir = along(c, x_axis) > ref ? 1.0 : -1.0;
  const double start = dir > 0.0 ? along(eb_min, x_axis) : along(eb_max, x_axis);

  auto probe = [&](Point at) { return probe_disk_centroid(eroded, at, r); };

  std::optional<Point> first;
  const std::array<double, 4> ks{0.1, 0.3, 0.5, 1.0};
  const std::array<double, 2> crosses{along(m, !x_axis), (along(eb_min, !x_axis) + along(eb_max, !x_axis)) / 2.0};
  for (double cross : crosses) {
    for (double k : ks) {
      first = probe(on_axis(start + k * r * dir, cross, x_axis));
      if (first) break;
    }
    if (first) break;
  }
  if (!first) return std::nullopt;

  const double step = 0.4 * r;
  // A full step of 0.4 r spans about four cells of 0.1 r, so ordinary progress lands in a new
  // cell.
  const double q = 0.1 * r;
  std::vector<Point> path{*first};
  std::unordered_set<Cell, CellHash> visited{cell_of(*first, q)};
  Point h = x_axis ? Point{dir, 0.0} : Point{0.0, dir};

  const std::array<double, 4> side_steps{0.5, 1.0, 2.0, 3.0};
  for (std::size_t iter = 0; iter < kMaxWalkSteps; ++iter) {
    const Point cur = path.back();
    const Point left{-h.y, h.x}, right{h.y, -h.x};
    std::optional<Point> p;
    // Shorter steps ahead come next when the full one finds no room; the sides are probed only if
    // all three fail.
    for (double s : {step, 0.5 * step, 0.25 * step}) {
      if ((p = probe(cur + h * s))) break;
    }
    for (const Point side : {left, right}) {
      if (p) break;
      for (double s : side_steps)
        if ((p = probe(cur + side * (s * step)))) break;
    }
    if (!p) break;

    if (geo::distance(*p, cur) < 0.15 * step) {
      // Stalled: take the side probe that gets farthest away.
      std::optional<Point> far;
      double far_dist = geo::distance(*p, cur);
      for (const Point side : {left, right})
        for (double s : side_steps)
          if (const auto q2 = probe(cur + side * (s * step))) {
            const double dist = geo::distance(*q2, cur);
            if (dist > far_dist) {
              far = q2;
              far_dist = dist;
            }
          }
      if (!far) break;
      p = far;
    }
    const Point delta = *p - cur;
    const double len = geo::length(delta);
    if (len < 1e-12) break;
    // Arrived: the step turns back along the heading, so the far end is reached.
    if (geo::dot(delta, h) < -0.1 * step) break;

    const Point u = delta * (1.0 / len);
    // Blending in the old heading damps sharp turns: heading (1, 0) and step direction (0, 1) give
    // (0.4, 0.6), scaled to about (0.55, 0.83).
    const Point v = u * 0.6 + h * 0.4;
    const double vl = geo::length(v);
    h = vl > 1e-12 ? v * (1.0 / vl) : u;

    // insert reports a cell already visited, so a walk that circles ends here and no two path
    // points share a cell.
    if (!visited.insert(cell_of(*p, q)).second) break;
    path.push_back(*p);
  }
  if (path.size() < 2) return std::nullopt;
  return path;
}

}  // namespace tolvik::ops::feature::slot_path
