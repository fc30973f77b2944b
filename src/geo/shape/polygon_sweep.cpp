// Disk sweeps along segments and open paths, and path-versus-polygon tests.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/ring_grid.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::shape::polygon {

namespace {

// Builds outlines of the area a disk covers along a segment or path, and tests paths against
// obstacle rings or an enclosing boundary. The outline of a path is one ring traced along its
// right side, round the end, back along the left side and round the start. The path tests compare
// segments with ring edges directly for small jobs and go through an edge grid for larger ones,
// returning to the direct loops if the grid is not usable. Obstacle rings add or remove material
// according to their winding.
constexpr double kPi = std::numbers::pi;
// One step is 2 * pi / 64 = pi / 32, the same step the path outline uses for its end caps.
constexpr std::uint64_t kSweepCirclePoints = 64;

double ang(Point v) noexcept { return std::atan2(v.y, v.x); }

// Adds only the points strictly between the two ends, going the shorter way round; the caller adds
// the ends. `from` and `to` are offsets from j, not positions.
void emit_arc(Polygon& out, Point j, Point from, Point to, double r) {
  // Brings the turn into [-pi, pi). From 170 to -170 degrees the raw difference is -340, which
  // becomes +20.
  double sweep = std::fmod(ang(to) - ang(from), 2.0 * kPi);
  if (sweep >= kPi) sweep -= 2.0 * kPi;
  if (sweep < -kPi) sweep += 2.0 * kPi;
  if (!(std::fabs(sweep) > 0.02)) return;
  // Steps are at most pi / 32 (5.625 degrees), with at least four of them: a 20 degree turn needs
  // 3.56, so it gets 4 steps and 3 inner points.
  const int k = std::max(static_cast<int>(std::ceil(std::fabs(sweep) * 32.0 / kPi)), 4);
  const double a0 = ang(from);
  for (int l = 1; l < k; ++l) {
    const double theta = a0 + l * sweep / k;
    out.push_back({j.x + r * std::cos(theta), j.y + r * std::sin(theta)});
  }
}

// One path segment. `right` and `left` are offsets of length r to be added to a vertex, not
// positions.
struct Seg {
  Point d;  // unit direction
  Point right;
  Point left;
};

}  // namespace

// Finds where the two offset lines meet; the cross product with dir_b removes the unknown distance
// along line b. With v at the origin, off_a = (0,-1), dir_a = (1,0), off_b = (-1,0) and dir_b =
// (0,-1), t is -1 and the lines meet at (-1,-1).
Point get_miter_offset_intersection(Point v, Point off_a, Point dir_a, Point off_b, Point dir_b) noexcept {
  const double den = cross(dir_a, dir_b);
  // Parallel lines have no single crossing, so the end of the first offset is used.
  if (std::fabs(den) < 1e-9) return v + off_a;
  const double t = cross(off_b - off_a, dir_b) / den;
  return v + off_a + dir_a * t;
}

// The rectangle and the two circles overlap and are returned as separate rings, not united.
Polygons get_segment_swept_polygon(Point a, Point b, double radius) {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_segment_swept_polygon");
  const double len = distance(a, b);
  if (len < 1e-12) return {get_circle_polygon(a, radius, kSweepCirclePoints)};
  const Point n{radius * -(b.y - a.y) / len, radius * (b.x - a.x) / len};
  return {{a - n, b - n, b + n, a + n},
          get_circle_polygon(a, radius, kSweepCirclePoints),
          get_circle_polygon(b, radius, kSweepCirclePoints)};
}

// Returns one ring without running a union, so a path that crosses itself gives an outline that
// crosses itself.
Polygons get_polyline_swept_polygon(const std::vector<Point>& path, double r) {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polyline_swept_polygon");
  if (path.size() < 2) return {};
  // A repeated point has no direction: it is skipped.
  std::vector<Point> p;
  p.reserve(path.size());
  for (const Point q : path)
    if (p.empty() || dot(q - p.back(), q - p.back()) >= 1e-24) p.push_back(q);
  // The first point is always kept, so front() exists even when all the points coincide.
  if (p.size() < 2) return {get_circle_polygon(p.front(), r, kSweepCirclePoints)};

  const std::size_t n = p.size();
  const std::size_t m = n - 1;
  std::vector<Seg> seg(m);
  for (std::size_t i = 0; i < m; ++i) {
    const Point dv = p[i + 1] - p[i];
    const double len = length(dv);
    const Point d{dv.x / len, dv.y / len};
    seg[i] = {d, Point{d.y, -d.x} * r, Point{-d.y, d.x} * r};
  }
  // Sine of the turn at vertex i, positive for a left turn. It reads segment i - 1, so i must be
  // from 1 to m - 1.
  auto turn = [&](std::size_t i) { return cross(seg[i - 1].d, seg[i].d); };

  Polygon out;
  out.reserve(4 * n + 80);
  out.push_back(p[0] + seg[0].right);
  for (std::size_t i = 1; i < m; ++i) {
    const double c = turn(i);
    // On a left turn the right side is the outer one and needs an arc; otherwise its two offset
    // lines are joined at their crossing.
    if (c > 1e-6) {
      out.push_back(p[i] + seg[i - 1].right);
      emit_arc(out, p[i], seg[i - 1].right, seg[i].right, r);
      const bool next_inner = i + 1 < m && turn(i + 1) <= 1e-6;
      if (!next_inner) out.push_back(p[i] + seg[i].right);
    } else {
      out.push_back(get_miter_offset_intersection(p[i], seg[i - 1].right, seg[i - 1].d, seg[i].right, seg[i].d));
    }
  }
  const Point end = p[n - 1];
  out.push_back(end + seg[m - 1].right);
  const double end_a = ang(seg[m - 1].right);
  // Half a turn counter-clockwise from the right offset to the left one. The 31 inner points fill
  // 32 steps, as both ends are pushed separately.
  for (int l = 1; l <= 31; ++l) {
    const double theta = end_a + l * kPi / 32.0;
    out.push_back({end.x + r * std::cos(theta), end.y + r * std::sin(theta)});
  }
  out.push_back(end + seg[m - 1].left);
  // Walks back along the left side, where right turns are now the outer ones. Stopping at 1 keeps
  // the unsigned index from wrapping.
  for (std::size_t i = m - 1; i >= 1; --i) {
    const double c = turn(i);
    if (c <= -1e-6) out.push_back(p[i] + seg[i].left);
    if (c < -1e-6) {
      out.push_back(p[i] + seg[i].left);
      emit_arc(out, p[i], seg[i].left, seg[i - 1].left, r);
      out.push_back(p[i] + seg[i - 1].left);
    } else {
      out.push_back(get_miter_offset_intersection(p[i], seg[i].left, seg[i].d, seg[i - 1].left, seg[i - 1].d));
    }
  }
  out.push_back(p[0] + seg[0].left);
  // The start cap begins at the left offset, opposite the right one, and the ring closes at its
  // first point.
  const double start_a = ang(seg[0].right) + kPi;
  for (int l = 1; l <= 31; ++l) {
    const double theta = start_a + l * kPi / 32.0;
    out.push_back({p[0].x + r * std::cos(theta), p[0].y + r * std::sin(theta)});
  }
  return {std::move(out)};
}

namespace {

// Edge tests (path segments times obstacle edges) beyond which preparing an
// edge grid of the obstacles for one call pays.
constexpr double kGridWork = 4096.0;

// A closed ring has as many edges as vertices. Summing in double keeps the later product with the
// path length from overflowing.
double edge_count(const Polygons& rings) {
  double n = 0.0;
  for (const Polygon& r : rings) n += static_cast<double>(r.size());
  return n;
}

// The whole-ring test: every edge of every obstacle whose box meets a segment.
bool sweep_hits_whole_rings(const std::vector<Point>& path, const Polygons& obstacles, const std::vector<Rect>& bounds,
                            double r) {
  // Only rings that have a matching box take part.
  const std::size_t count = std::min(obstacles.size(), bounds.size());
  std::vector<int> weight(count);
  for (std::size_t k = 0; k < count; ++k)
    weight[k] = (obstacles[k].size() >= 3 && get_polygon_signed_area(obstacles[k]) > 0.0) ? 1 : -1;
  // Sums the weights of the rings around the point: an outer ring with a hole gives 1 - 1 = 0, no
  // material, while an island inside that hole brings the sum back to 1.
  auto in_material = [&](Point q) {
    int s = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const Rect& b = bounds[k];
      if (obstacles[k].size() < 3 || q.x < b.x_min || q.x > b.x_max || q.y < b.y_min || q.y > b.y_max) continue;
      if (is_point_in_polygon(obstacles[k], q.x, q.y)) s += weight[k];
    }
    return s > 0;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const Polygon& obs = obstacles[i];
    const std::size_t n = obs.size();
    if (n < 3) continue;
    const Rect& b = bounds[i];
    for (std::size_t j = 0; j + 1 < path.size(); ++j) {
      const Point a = path[j];
      const Point e = path[j + 1];
      if (!(b.x_min <= std::max(a.x, e.x) + r && std::min(a.x, e.x) - r <= b.x_max &&
            b.y_min <= std::max(a.y, e.y) + r && std::min(a.y, e.y) - r <= b.y_max))
        continue;
      // Finds a path lying deep in material, far from any edge. Testing the ends is enough, since
      // a segment that enters from outside must cross an edge.
      if (in_material(a) || in_material(e)) return true;
      for (std::size_t k = 0; k < n; ++k)
        if (line::get_segment_segment_distance(a, e, obs[k], obs[(k + 1) % n]) < r) return true;
    }
  }
  return false;
}

// Compares boxes only, so it can accept a diagonal segment that misses the ring, but it does not
// reject one within r of the box. It is a filter before the exact test.
bool box_meets_segment(const Rect& b, Point a, Point e, double r) noexcept {
  return b.x_min <= std::max(a.x, e.x) + r && std::min(a.x, e.x) - r <= b.x_max &&
         b.y_min <= std::max(a.y, e.y) + r && std::min(a.y, e.y) - r <= b.y_max;
}

}  // namespace

// Computes the winding weights and the edge grid once, so that many paths can be tested against
// the same obstacles.
SweepObstacles::SweepObstacles(const Polygons& obstacles, const std::vector<Rect>& bounds)
    : obstacles_(obstacles), bounds_(bounds), count_(std::min(obstacles.size(), bounds.size())), grid_(obstacles) {
  weight_.resize(count_);
  for (std::size_t k = 0; k < count_; ++k)
    weight_[k] = (obstacles[k].size() >= 3 && get_polygon_signed_area(obstacles[k]) > 0.0) ? 1 : -1;
}

bool SweepObstacles::in_material(Point q) const {
  // Scratch list reused between calls, one per thread, so concurrent queries don't share it.
  thread_local std::vector<std::uint32_t> inside;
  grid_.rings_containing(q, inside);
  int s = 0;
  for (const std::uint32_t k : inside) {
    // The grid is built from all the obstacles, including those without a box, which must be left
    // out here.
    if (k >= count_) continue;
    const Rect& b = bounds_[k];
    // Applies the given boxes as the whole-ring test does, so both routes give the same answer for
    // a box tighter than its ring.
    if (q.x < b.x_min || q.x > b.x_max || q.y < b.y_min || q.y > b.y_max) continue;
    s += weight_[k];
  }
  return s > 0;
}

bool SweepObstacles::path_sweep_intersects(const std::vector<Point>& path, double r) const {
  if (path.size() < 2) return false;
  if (!grid_.usable()) return sweep_hits_whole_rings(path, obstacles_, bounds_, r);
  // Whether some pair (obstacle, segment) hits, in whatever order it is found.
  for (std::size_t j = 0; j + 1 < path.size(); ++j) {
    const Point a = path[j];
    const Point e = path[j + 1];
    bool near = false;
    // The material test runs only for segments near some ring's box, the same condition as in the
    // whole-ring route.
    for (std::size_t k = 0; k < count_ && !near; ++k)
      near = obstacles_[k].size() >= 3 && box_meets_segment(bounds_[k], a, e, r);
    if (!near) continue;
    if (in_material(a) || in_material(e)) return true;
    const auto want = [&](std::uint32_t k) { return k < count_ && box_meets_segment(bounds_[k], a, e, r); };
    if (grid_.any_edge_within(a, e, r, want)) return true;
  }
  return false;
}

bool does_path_sweep_intersect_polygon(const std::vector<Point>& path, const Polygons& obstacles,
                                       const std::vector<Rect>& bounds, double r) {
  if (path.size() < 2) return false;
  // Ten segments against 500 edges make 5000 tests, over the limit, so a grid is built for this
  // one call. Callers with many paths save that cost by keeping a SweepObstacles.
  if (static_cast<double>(path.size() - 1) * edge_count(obstacles) > kGridWork)
    return SweepObstacles(obstacles, bounds).path_sweep_intersects(path, r);
  return sweep_hits_whole_rings(path, obstacles, bounds, r);
}

// Each point must lie in at least one ring, whatever its winding. With the ends inside and no edge
// closer than `clearance`, the segments between them can't leave. An empty path passes.
bool is_path_confined_to_boundary(const std::vector<Point>& path, const RingGrid& grid, double clearance) {
  std::vector<std::uint32_t> inside;
  for (const Point q : path) {
    grid.rings_containing(q, inside);
    if (inside.empty()) return false;
  }
  for (std::size_t j = 0; j + 1 < path.size(); ++j)
    if (grid.any_edge_within(path[j], path[j + 1], clearance, [](std::uint32_t) { return true; })) return false;
  return true;
}

bool is_path_confined_to_boundary(const std::vector<Point>& path, const Polygon& boundary, double clearance) {
  const std::size_t n = boundary.size();
  // A boundary with no area sets no limit, so the answer is true.
  if (n < 3 || path.empty()) return true;
  if (static_cast<double>(path.size()) * static_cast<double>(n) > kGridWork) {
    const Polygons rings{boundary};
    const RingGrid grid(rings);
    if (grid.usable()) return is_path_confined_to_boundary(path, grid, clearance);
  }
  for (const Point q : path)
    if (!is_point_in_polygon(boundary, q.x, q.y)) return false;
  // A single point is tested only for being inside; the clearance applies to segments.
  if (path.size() == 1) return true;
  for (std::size_t j = 0; j + 1 < path.size(); ++j)
    for (std::size_t k = 0; k < n; ++k)
      if (line::get_segment_segment_distance(path[j], path[j + 1], boundary[k], boundary[(k + 1) % n]) < clearance)
        return false;
  return true;
}

// Runs the cheap tests first: the box, then the centre, then the distance to each edge. In a
// square 0..10, a circle at (3,5) with r = 3 passes, as touching is allowed, while r = 3.1 already
// fails at the box.
bool does_polygon_enclose_circle_impl(const Polygon& polygon, const std::optional<Rect>& bounds, Point c, double r) {
  const std::size_t n = polygon.size();
  if (n < 3) return false;
  const Rect b = bounds ? *bounds : get_polygon_bounds(polygon);
  if (!(b.x_min <= c.x - r && b.y_min <= c.y - r && c.x + r <= b.x_max && c.y + r <= b.y_max)) return false;
  if (!is_point_in_polygon(polygon, c.x, c.y)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = polygon[i];
    const Point e = polygon[(i + 1) % n];
    const Point d = e - a;
    const double len = length(d);
    Point q = a;
    // An edge too short to give a direction is measured as its start point.
    if (!(len < 1e-6)) {
      const Point u{d.x / len, d.y / len};
      q = a + u * std::clamp(dot(c - a, u), 0.0, len);
    }
    if (r > distance(c, q)) return false;
  }
  return true;
}

}  // namespace tolvik::geo::shape::polygon
