#include "ops/assembly/adaptive/routing_frontier.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::routing_frontier {

namespace polygon = geo::shape::polygon;
using geo::Point;
using geo::Point3;

namespace {

// Most rings of the frontier stand unchanged from one travel to the next
// (the walls of islands, pockets of stock away from the cut): their shrunk
// rings are remembered by exact value, on each thread, a bounded number.
constexpr std::size_t kShrunkMemo = 512;

std::uint64_t ring_hash(const geo::Polygon& ring, double delta) {
  std::uint64_t h = 1469598103934665603ULL;
  const auto mix = [&](double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * 1099511628211ULL;
  };
  mix(delta);
  for (const Point& p : ring) {
    mix(p.x);
    mix(p.y);
  }
  return h;
}

const geo::Polygons& shrunk_ring(const geo::Polygon& ring, double delta) {
  struct Entry {
    geo::Polygon ring;
    double delta;
    geo::Polygons shrunk;
  };
  thread_local std::unordered_map<std::uint64_t, std::vector<Entry>> memo;
  thread_local std::size_t entries = 0;
  const std::uint64_t key = ring_hash(ring, delta);
  auto& slot = memo[key];
  for (const Entry& e : slot)
    if (e.delta == delta && e.ring == ring) return e.shrunk;
  if (entries >= kShrunkMemo) {
    memo.clear();
    entries = 0;
  }
  auto& fresh = memo[key];
  fresh.push_back({ring, delta, polygon::offset_polygon(ring, polygon::JoinStyle::Round, delta)});
  ++entries;
  return fresh.back().shrunk;
}

}  // namespace

std::optional<std::vector<Point3>> RoutingFrontier::find_route(const routing::RoutingContext& ctx, Point3 start,
                                                               Point3 end, std::uint8_t& detail) const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::routing_frontier::find_route");
  if (!routing::has_obstacles(ctx)) {
    detail = 2;
    return std::nullopt;
  }
  const geo::Polygons frontier = ctx.face.cleared.frontier(ctx.face.stock_region, 0.5);
  if (frontier.empty()) {
    detail = 3;
    return std::nullopt;
  }
  const double r = ctx.spec.tool_radius;
  geo::Polygons rings;
  for (const geo::Polygon& f : frontier) {
    const geo::Polygons& shrunk = shrunk_ring(f, -1.3 * r);
    rings.insert(rings.end(), shrunk.begin(), shrunk.end());
  }
  if (rings.empty()) {
    detail = 4;
    return std::nullopt;
  }
  const auto ps = polygon::get_polygons_closest_point(rings, start.x, start.y);
  if (!ps) return std::nullopt;
  const auto pe = polygon::get_polygons_closest_point(rings, end.x, end.y);
  if (!pe) return std::nullopt;
  if (ps->first != pe->first) {
    detail = 5;
    return std::nullopt;
  }
  // A resampling step that is not positive (a tool radius of 0) gives no ring to walk.
  const double spacing = 0.3 * r;
  const geo::Polygon ring = spacing > 0.0 ? polygon::resample_polygon(rings[ps->first], spacing) : geo::Polygon{};
  const std::size_t n = ring.size();
  if (n < 4) {
    detail = 6;
    return std::nullopt;
  }
  const Point p_s = ps->second.point, p_e = pe->second.point;
  const std::size_t a = polygon::find_nearest_vertex(ring, p_s);
  const std::size_t b = polygon::find_nearest_vertex(ring, p_e);
  if (a == b) {
    detail = 7;
    return std::nullopt;
  }
  const std::size_t forward_len = (b + n - a) % n + 1;
  const std::size_t backward_len = (a + n - b) % n + 1;
  const bool backward = backward_len < forward_len;
  const std::size_t len = backward ? backward_len : forward_len;
  const double z = std::max(start.z, end.z) + 0.1;
  std::vector<Point3> walk;
  walk.reserve(len);
  for (std::size_t k = 0; k < len; ++k) {
    const Point& v = ring[backward ? (a + n - k) % n : (a + k) % n];
    walk.push_back({v.x, v.y, z});
  }
  walk.front() = {p_s.x, p_s.y, z};
  walk.back() = {p_e.x, p_e.y, z};
  // The travel runs from the start onto the ring and from the ring to the
  // end itself: ending on the ring would leave the last leg to the cut.
  walk.insert(walk.begin(), {start.x, start.y, z});
  walk.push_back({end.x, end.y, z});
  if (!routing::travel_clear(walk, ctx)) {
    detail = 8;
    return std::nullopt;
  }
  walk.erase(walk.begin());
  return walk;
}

}  // namespace tolvik::ops::assembly::adaptive::routing_frontier
