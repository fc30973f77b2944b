// Obstacle-aware travel-path smoothing: every shortcut, relaxation move and
// corner cut is tried against the swept-disk test before it is made.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "geo/algo/smooth.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/polygon3d.hpp"
#include "geo/shape/polyline.hpp"
#include "geo/shape/ring_grid.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::algo::smooth {

namespace {

namespace polygon = shape::polygon;

// The obstacles prepared once per smoothing: every shortcut, relaxation move
// and corner cut asks the same set.
struct Obstacles {
  polygon::SweepObstacles prepared;
  double clearance;

  Obstacles(const Polygons& polygons, const std::vector<Rect>& bounds, double c)
      : prepared(polygons, bounds), clearance(c) {}

  // True when the disk of radius clearance, swept along the whole polyline, meets no obstacle.
  bool clear(const std::vector<Point>& path) const { return !prepared.path_sweep_intersects(path, clearance); }
};

Polyline3 lift(const Polyline& points) {
  Polyline3 out;
  out.reserve(points.size());
  for (Point p : points) out.push_back({p.x, p.y, 0.0});
  return out;
}

Polyline drop_z(const Polyline3& points) {
  Polyline out;
  out.reserve(points.size());
  for (const Point3& p : points) out.push_back(p.xy());
  return out;
}

// Moves each interior point to its smoothed position when the move stays
// clear; passes repeat while some point moved by more than 0.01.
void relax(Polyline3& path, const std::vector<double>& weights, int max_passes, const Obstacles& obstacles) {
  Polyline3 target;
  std::vector<Point> probe(3);
  for (int pass = 0; pass < max_passes; ++pass) {
    bool moved = false;
    // Targets come from the path as it stood at the start of the pass, so points moved earlier in
    // the pass do not alter later targets.
    smooth_sub_segment(path, weights, target);
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
      // The neighbours are read from path, not target: the previous one may already have moved and
      // the next one has not. Testing both adjoining segments as they stand now means an accepted
      // move never relies on a neighbour's move that could still be refused.
      probe[0] = path[i - 1].xy();
      probe[1] = target[i].xy();
      probe[2] = path[i + 1].xy();
      if (!obstacles.clear(probe)) continue;
      const Point d = target[i].xy() - path[i].xy();
      // A smaller move is still made, but does not by itself ask for another pass.
      if (dot(d, d) > 1e-4) moved = true;
      path[i] = target[i];
    }
    if (!moved) break;
  }
}

// A ValueError when resampling `path` at `spacing` would give more than
// kMaxSmoothedPoints samples (a NaN length is left to the resampling).
void check_sample_count(const Polyline& path, double spacing) {
  // The count is worked out before resampling allocates anything. At a spacing of 0.5 the limit is
  // reached at a length of 100,000.
  double length = 0.0;
  for (std::size_t i = 1; i < path.size(); ++i) length += distance(path[i - 1], path[i]);
  const double count = length / spacing;
  if (!std::isnan(count)) lib::require_count_at_most(count, kMaxSmoothedPoints, "smoothed travel point count");
}

// Lifts, resamples at the kernel's spacing and relaxes; `fallback` when the
// resampled path is too short to smooth.
Polyline resample_and_relax(const Polyline& path, const GaussianKernel& kernel, int max_passes,
                            const Obstacles& obstacles, const Polyline& fallback) {
  // The same spacing rule as in smooth_polyline_3d, so the kernel spans a similar stretch of path:
  // amount 120 has sigma 6.1 and a spacing of 1.525.
  const double spacing = std::max(kernel.sigma * 0.25, 0.1);
  check_sample_count(path, spacing);
  Polyline3 lifted;
  shape::polygon3d::resample_polyline_3d(lift(path), false, lifted, spacing);
  if (lifted.size() < 3) return fallback;
  relax(lifted, kernel.weights, max_passes, obstacles);
  return drop_z(lifted);
}

// Greedy removal of interior points; both ends stay. For A B C D, a clear A-C drops B and the next
// test is A-D; if that is blocked, C is kept. Dropping points creates new chords to try, so passes
// repeat until one removes nothing, and each repeat has at least one point fewer, which bounds the
// loop.
Polyline shortcut(const Polyline& points, const Obstacles& obs) {
  if (points.size() <= 2) return points;
  Polyline path = points;
  Polyline kept;
  std::vector<Point> probe(2);
  bool removed = true;
  while (removed && path.size() >= 3) {
    removed = false;
    kept.clear();
    kept.push_back(path.front());
    // The test always runs from the last kept point to the next remaining one.
    for (std::size_t q = 1; q + 1 < path.size(); ++q) {
      probe[0] = kept.back();
      probe[1] = path[q + 1];
      if (obs.clear(probe)) {
        removed = true;
      } else {
        kept.push_back(path[q]);
      }
    }
    kept.push_back(path.back());
    path.swap(kept);
  }
  return path;
}

}  // namespace

Polyline shortcut_path(const Polyline& points, const Polygons& obstacles, const std::vector<Rect>& bounds,
                       double clearance) {
  if (points.size() <= 2) return points;
  return shortcut(points, Obstacles(obstacles, bounds, clearance));
}

Polyline smooth_path(const Polyline& points, const Polygons& obstacles, int amount, double clearance) {
  if (amount != 0) compute_gaussian_kernel(amount);  // refuses a bad amount before any work
  if (points.size() <= 2) return points;
  const std::vector<Rect> bounds = polygon::compute_polygon_bounds(obstacles);
  const Obstacles obs(obstacles, bounds, clearance);
  Polyline short_path = shortcut(points, obs);
  // Amount 0 means shortcutting only, without resampling.
  if (short_path.size() < 3 || amount == 0) return short_path;
  const GaussianKernel kernel = compute_gaussian_kernel(amount);
  if (kernel.weights.size() < 2) return short_path;
  return resample_and_relax(short_path, kernel, 10, obs, short_path);
}

Polyline build_smoothed_path(Point last, Point first, const Polyline& waypoints, const Polygons& obstacles,
                             const std::vector<Rect>& bounds, double clearance, int amount) {
  TOLVIK_PROF("tolvik::geo::algo::smooth::build_smoothed_path");
  lib::require_count_at_most(amount, kMaxSmoothingAmount, "smoothing amount");
  if (waypoints.size() < 2) return {last, first};
  Polyline path;
  path.reserve(waypoints.size() + 2);
  path.push_back(last);
  path.insert(path.end(), waypoints.begin(), waypoints.end());
  path.push_back(first);
  const Obstacles obs(obstacles, bounds, clearance);
  Polyline short_path = shortcut(path, obs);
  // Shortcutting only ever removes points, so an equal size means the path is unchanged. It is
  // then returned without resampling or relaxing.
  if (short_path.size() == path.size()) return short_path;

  // A NaN clearance takes the floor too.
  const double spacing = (clearance > 0.5 ? clearance : 0.5) * 0.5;
  // Clearance 3 gives a spacing of 1.5; clearance 0.2 is raised to 0.5 and gives 0.25, the finest
  // spacing used here.
  check_sample_count(short_path, spacing);
  Polyline resampled = shape::polyline::resample_polyline(
      shape::polyline::resample_polyline(short_path, spacing), spacing);
  if (resampled.size() < 3) return short_path;
  // Amounts below 120 are raised to it, so even amount 0 relaxes the path here, unlike in
  // smooth_path. That means at least sigma 6.1 and 39 weights.
  const GaussianKernel kernel = compute_gaussian_kernel(std::max(amount, 120));
  if (kernel.weights.size() < 2) return resampled;
  return resample_and_relax(resampled, kernel, 30, obs, resampled);
}

Polyline chaikin_corner_cut(const Polyline& points, const Polygons& obstacles, const std::vector<Rect>& bounds,
                            double clearance, std::uint64_t iterations) {
  TOLVIK_PROF("tolvik::geo::algo::smooth::chaikin_corner_cut");
  if (points.size() <= 2) return points;
  const Obstacles obs(obstacles, bounds, clearance);
  Polyline current = points;
  Polyline next;
  std::vector<Point> probe(4);
  for (std::uint64_t it = 0; it < iterations && current.size() >= 3; ++it) {
    // Each interior point becomes at most two, so n points grow to at most 2n - 2 and the size can
    // nearly double per iteration. The limit is checked before the pass that would cross it.
    lib::require_count_at_most(2.0 * static_cast<double>(current.size()), kMaxChaikinPoints,
                               "chaikin_corner_cut point count");
    next.clear();
    next.push_back(current.front());
    bool cut = false;
    for (std::size_t i = 1; i + 1 < current.size(); ++i) {
      const Point p = current[i - 1], c = current[i], q = current[i + 1];
      const Point a = c - p, b = q - c;
      const double la = length(a), lb = length(b);
      // The quotient is the cosine of the turn, so only turns sharper than about 45 degrees are
      // cut. The negated comparison also keeps the corner when the quotient is NaN.
      if (la < 1e-12 || lb < 1e-12 || !(dot(a, b) / (la * lb) < 0.707)) {
        next.push_back(c);
        continue;
      }
      // The cut points lie three quarters of the way from each neighbour to the corner: p (0,0), c
      // (4,0), q (4,4) give c1 (3,0) and c2 (4,1).
      const Point c1 = 0.25 * p + 0.75 * c;
      const Point c2 = 0.25 * q + 0.75 * c;
      // Probing from p to q stays valid when the neighbouring corners are cut too, since their cut
      // points lie on these same outer segments.
      probe[0] = p;
      probe[1] = c1;
      probe[2] = c2;
      probe[3] = q;
      if (obs.clear(probe)) {
        next.push_back(c1);
        next.push_back(c2);
        cut = true;
      } else {
        // A refused corner may still be cut in a later iteration, when its neighbours have moved
        // closer and the cut is smaller.
        next.push_back(c);
      }
    }
    next.push_back(current.back());
    current.swap(next);
    // An iteration without a cut leaves the path as it was, and so would every later one.
    if (!cut) break;
  }
  return current;
}

void blend_tangent(Polyline& link, const Polyline& prev_tail, const Polyline& next_head, double margin) {
  TOLVIK_PROF("tolvik::geo::algo::smooth::blend_tangent");
  // A NaN margin takes the floor too.
  const double m = margin > 2.0 ? margin : 2.0;
  if (link.size() >= 2 && prev_tail.size() >= 2) {
    // The direction of arrival, which takes prev_tail to end where link begins.
    const Point d = link[0] - prev_tail[prev_tail.size() - 2];
    const Point c = link[1] - link[0];
    const double ld = length(d), lc = length(c);
    // Below 0.9 the turn exceeds about 26 degrees; gentler joins get no extra point. The new point
    // lies straight ahead along the arrival direction, at 40 percent of the first segment but at
    // most m: a segment of 10 with m = 3 gives 3, one of 5 gives 2.
    if (ld > 1e-12 && lc > 1e-12 && dot(c, d) / (lc * ld) < 0.9)
      link.insert(link.begin() + 1, link[0] + std::min(0.4 * lc, m) * (d * (1.0 / ld)));
  }
  if (link.size() >= 2 && next_head.size() >= 2) {
    const Point e = link.back();
    const Point c = next_head[1] - e;
    // In a link of two points, this segment already starts at the tangent point inserted above.
    const Point d = e - link[link.size() - 2];
    const double ld = length(d), lc = length(c);
    if (ld > 1e-12 && lc > 1e-12 && dot(d, c) / (ld * lc) < 0.9) {
      // The end is appended again and its old slot overwritten, which puts the tangent point just
      // before it. Stepping back from the end along the departure direction makes the last segment
      // head the way next_head leaves.
      link.push_back(e);
      link[link.size() - 2] = e - std::min(0.4 * ld, m) * (c * (1.0 / lc));
    }
  }
}

}  // namespace tolvik::geo::algo::smooth
