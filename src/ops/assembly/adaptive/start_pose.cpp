#include "ops/assembly/adaptive/start_pose.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/reachable_remaining.hpp"
#include "ops/cut/interp.hpp"

namespace tolvik::ops::assembly::adaptive::loop {

namespace {

// Points spread along a ring, beginning at the one nearest to p.
std::vector<Point> spread_along(const Polygon& ring, Point p, std::size_t count) {
  const double perimeter = polygon::get_polygon_perimeter(ring);
  const std::size_t n = ring.size();
  std::vector<double> at(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) at[i + 1] = at[i] + geo::distance(ring[i], ring[(i + 1) % n]);
  const auto point_at = [&](double t) {
    t = std::fmod(t, perimeter);
    const std::size_t i = std::min<std::size_t>(
        static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), t) - at.begin()) - 1, n - 1);
    const double len = at[i + 1] - at[i];
    const double f = len > 0.0 ? (t - at[i]) / len : 0.0;
    return ring[i] + f * (ring[(i + 1) % n] - ring[i]);
  };
  // The arc length of the point nearest to p.
  double start = 0.0, best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = ring[i], d = ring[(i + 1) % n] - a;
    const double l2 = geo::dot(d, d);
    const double f = l2 > 1e-18 ? std::clamp(geo::dot(p - a, d) / l2, 0.0, 1.0) : 0.0;
    const Point q = a + f * d;
    const double d2 = geo::dot(q - p, q - p);
    if (d2 < best) {
      best = d2;
      start = at[i] + f * std::sqrt(l2);
    }
  }
  std::vector<Point> out;
  if (!(perimeter > 0.0)) return out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k)
    out.push_back(point_at(start + perimeter * static_cast<double>(k) / static_cast<double>(count)));
  return out;
}

// The slot runs out to a frontier point the tool centre may stand on: the
// ring's first such point. A frontier that lies wholly within the tool radius
// of the walls gives the nearest point the tool centre may stand on, never
// the wall itself.
Point frontier_point(const Polygon& ring, const Polygons& valid, double r) {
  Point p = ring.front();
  if (!cut::interp::point_in_valid_area(p, valid))
    for (const Point& v : ring)
      if (cut::interp::point_in_valid_area(v, valid)) {
        p = v;
        break;
      }
  return standing_point(p, valid, r);
}

}  // namespace

Point seed_centre(const Polygons& fragments, const Polygons& valid) {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_area");
  const auto pick = [&](bool anywhere) -> std::optional<Point> {
    std::optional<Point> centre;
    double best = std::numeric_limits<double>::infinity();
    for (const Polygon& f : fragments) {
      const double a = std::fabs(polygon::get_polygon_signed_area(f));
      if (!(a <= best)) continue;
      const Point c = polygon::get_polygon_centroid(f);
      if (!anywhere && !(cut::interp::point_in_valid_area(c, valid) &&
                         polygon::get_signed_boundary_distance(fragments, c.x, c.y) < 0.0))
        continue;
      best = a;
      centre = c;
    }
    return centre;
  };
  if (const auto c = pick(false)) return *c;
  return pick(true).value_or(polygon::get_polygon_centroid(fragments.front()));
}

std::pair<Point, double> along_ring(const Polygon& ring, Point p, bool ccw) {
  const std::size_t n = ring.size();
  std::size_t edge = 0;
  Point nearest = ring.front();
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = ring[i], d = ring[(i + 1) % n] - a;
    const double l2 = geo::dot(d, d);
    if (l2 < 1e-18) continue;
    const Point q = a + std::clamp(geo::dot(p - a, d) / l2, 0.0, 1.0) * d;
    const double d2 = geo::dot(q - p, q - p);
    if (d2 < best) {
      best = d2;
      edge = i;
      nearest = q;
    }
  }
  const Point d = ring[(edge + 1) % n] - ring[edge];
  const bool forward = (polygon::get_polygon_signed_area(ring) > 0.0) == ccw;
  return {nearest, forward ? std::atan2(d.y, d.x) : std::atan2(-d.y, -d.x)};
}

Polygons disk_centres_within(const Polygons& fragments, double r) {
  struct Entry {
    Polygons fragments;
    double r = 0.0;
    Polygons result;
  };
  static std::mutex mutex;
  static std::array<std::optional<Entry>, 2> memo;
  static std::size_t next = 0;
  {
    std::lock_guard lock(mutex);
    for (const auto& e : memo)
      if (e && e->r == r && e->fragments == fragments) return e->result;
  }
  Polygons result = grow_region(polygon::get_polygons_union(fragments), -r);
  std::lock_guard lock(mutex);
  memo[next] = Entry{fragments, r, result};
  next = (next + 1) % memo.size();
  return result;
}

Point standing_point(Point p, const Polygons& valid, double r) {
  constexpr double kOffEdge = 1e-3;
  if (cut::interp::point_in_valid_area(p, valid)) return p;
  std::optional<polygon::ClosestPoint> near;
  for (const Polygon& ring : valid)
    if (const auto c = polygon::get_polygon_closest_point(ring, p.x, p.y))
      if (!near || c->distance_squared < near->distance_squared) near = c;
  if (!near) return p;
  const Point q = near->point, d = q - p;
  const double len = std::sqrt(geo::dot(d, d));
  return len > 0.0 ? q + (kOffEdge * r / len) * d : q;
}

std::pair<StartPose, std::vector<ToolPose>> initial_pose(const Polygons& frontier, const Polygons& fragments,
                                                         const Polygons& valid, Point centre, double r, double z,
                                                         bool ccw) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::initial_pose");
  constexpr std::size_t kStartsPerRing = 32;
  // Shares of the radius: the slack that admits a seed inscribed in the tool's
  // circle, and how far a start moves off the edge of the tool-centre region.
  constexpr double kSeedSlack = 0.005;
  const Polygon* chosen = nullptr;
  double best = 0.0;
  for (const Polygon& ring : frontier) {
    if (ring.size() < 3) continue;
    const double a = std::fabs(polygon::get_polygon_signed_area(ring));
    if (a > best) {
      best = a;
      chosen = &ring;
    }
  }
  if (!chosen) return {{{{centre.x, centre.y, z}, 0.0}, std::nullopt}, {}};
  const Point p = frontier_point(*chosen, valid, r);
  const Polygons inner = disk_centres_within(fragments, r - kSeedSlack * r);
  std::vector<std::pair<double, const Polygon*>> rings;
  for (const Polygon& candidate : inner) {
    if (candidate.size() < 3 || polygon::get_polygon_signed_area(candidate) <= 0.0) continue;
    if (const auto c = polygon::get_polygon_closest_point(candidate, p.x, p.y))
      rings.push_back({c->distance_squared, &candidate});
  }
  std::stable_sort(rings.begin(), rings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const double h = along_ring(*chosen, p, ccw).second;
  StartPose slot{{{p.x, p.y, z}, h}, std::nullopt};
  // Inside the seed as its union reads it, whichever way its rings run: a
  // clockwise seed ring read as a hole started the run on the ring itself,
  // half the disk in stock, and its first move cut five full slots.
  if (polygon::get_signed_boundary_distance(polygon::get_polygons_union(fragments), centre.x, centre.y) < 0.0) {
    // Out to the seed's own edge: the largest frontier ring may be ground a
    // step before cleared at the far end of the region, and a slot across
    // to it is a full slot through all the stock between (or, held off the
    // walls, none at all, and the tool went down onto that stock instead).
    const Polygon* own = chosen;
    for (const Polygon& ring : frontier)
      if (ring.size() >= 3 && polygon::is_point_in_polygon(ring, centre.x, centre.y)) {
        own = &ring;
        break;
      }
    const Point out = own == chosen ? p : frontier_point(*own, valid, r);
    slot = {{{centre.x, centre.y, z}, own == chosen ? h : along_ring(*own, out, ccw).second}, out};
  }
  std::vector<ToolPose> inside;
  for (const auto& [d, ring] : rings)
    for (const Point& q : spread_along(*ring, p, kStartsPerRing))
      inside.push_back(ToolPose{{q.x, q.y, z}, along_ring(*ring, q, ccw).second});
  return {slot, inside};
}

}  // namespace tolvik::ops::assembly::adaptive::loop
