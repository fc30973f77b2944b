/*
 * Finds a travel path between two points by asking a fixed chain of strategies in turn and keeping
 * the first route that passes. Both public entry points go through route_of, which smooths a
 * strategy's path, sweeps the tool disk along the result and falls back to the unsmoothed path if
 * that fails. Obstacles come either from the full lists in the context or, when obstacles_near is
 * set, from a set fetched for a box and cached in the context. Edge indexes are kept beside the
 * lists they were built from and reused between sweeps.
 */
#include "ops/assembly/adaptive/routing.hpp"

#include <algorithm>
#include <cmath>

#include "geo/algo/smooth.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/ring_grid.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/routing_direct.hpp"
#include "ops/assembly/adaptive/routing_frontier.hpp"
#include "ops/assembly/adaptive/routing_mat.hpp"
#include "ops/assembly/adaptive/routing_zhop.hpp"

namespace tolvik::ops::assembly::adaptive::routing {

namespace polygon = geo::shape::polygon;

struct ObstacleIndex {
  ObstacleIndex(const Polygons& obstacles, const std::vector<Rect>& bounds) : of(&obstacles), sweep(obstacles, bounds) {}
  // Identifies the list by its address alone, so that list must stay in place and unchanged for as
  // long as the index is reused.
  const Polygons* of;
  polygon::SweepObstacles sweep;
};

namespace {

// Obstacle edges above which the index pays for itself over the few paths a
// routing tests.
constexpr std::size_t kIndexEdges = 512;

std::vector<geo::Point> xy(const std::vector<Point3>& path) {
  std::vector<geo::Point> out;
  out.reserve(path.size());
  for (const Point3& p : path) out.push_back(p.xy());
  return out;
}

// The box of the points grown by d: where disks of radius d round them reach.
template <class Points>
Rect reach_of(const Points& points, double d) {
  // An empty point list leaves this box at the origin, and only the padding gives it size.
  Rect b{0.0, 0.0, 0.0, 0.0};
  bool first = true;
  for (const auto& p : points) {
    if (first) b = {p.x, p.y, p.x, p.y};
    first = false;
    b = {std::min(b.x_min, p.x), std::min(b.y_min, p.y), std::max(b.x_max, p.x), std::max(b.y_max, p.y)};
  }
  // A little more than d, so that rounding in the tests never reaches past it.
  const double pad = d + 1e-6 * (1.0 + d);
  return {b.x_min - pad, b.y_min - pad, b.x_max + pad, b.y_max + pad};
}

bool contains(const Rect& outer, const Rect& inner) {
  return outer.x_min <= inner.x_min && outer.y_min <= inner.y_min && outer.x_max >= inner.x_max &&
         outer.y_max >= inner.y_max;
}

// Whether a disk of radius r swept along the path meets the obstacles,
// through an edge grid kept in `index` once they have enough edges.
bool sweep_hits(const std::vector<geo::Point>& path, const Polygons& obstacles, const std::vector<Rect>& bounds,
                std::shared_ptr<const ObstacleIndex>& index, double r) {
  // A sweep needs a segment, so a single point never counts as a hit.
  if (obstacles.empty() || path.size() < 2) return false;
  // An index built from another list is not used. It is replaced only if the new list has more
  // than kIndexEdges edges; otherwise it stays, and the address test below passes it over for the
  // plain polygon test.
  if (!index || index->of != &obstacles) {
    std::size_t edges = 0;
    for (const Polygon& o : obstacles) edges += o.size();
    if (edges > kIndexEdges) index = std::make_shared<ObstacleIndex>(obstacles, bounds);
  }
  return index && index->of == &obstacles ? index->sweep.path_sweep_intersects(path, r)
                                          : polygon::does_path_sweep_intersect_polygon(path, obstacles, bounds, r);
}

}  // namespace

bool has_obstacles(const RoutingContext& ctx) {
  // With obstacles_near set, sweeps take their obstacles from it and not from ctx.obstacles, so
  // the flag answers instead of the list.
  return ctx.obstacles_near ? ctx.any_obstacles : !ctx.obstacles.empty();
}

std::shared_ptr<const ObstacleSet> obstacles_within(const RoutingContext& ctx, const Rect& box) {
  // Null tells the caller to use the full lists in the context.
  if (!ctx.obstacles_near) return nullptr;
  // A cached set for a larger box serves as well, since it only adds obstacles farther away. A set
  // for 0 to 10 answers a request for 2 to 8, but not one for 2 to 11.
  if (ctx.near_cache && contains(ctx.near_cache->box, box)) return ctx.near_cache;
  auto set = std::make_shared<ObstacleSet>(ctx.obstacles_near(box));
  set->box = box;
  // Bounds run parallel to the polygons, so a differing count means they have to be computed here.
  if (set->obstacle_bounds.size() != set->obstacles.size())
    set->obstacle_bounds = polygon::compute_polygon_bounds(set->obstacles);
  if (set->island_bounds.size() != set->islands.size())
    set->island_bounds = polygon::compute_polygon_bounds(set->islands);
  // Replacing the cache drops only its own reference. Callers that refer to lists inside a set
  // must hold the returned pointer while they use them.
  ctx.near_cache = std::move(set);
  return ctx.near_cache;
}

// The order is the order of preference, and it also fixes numbers: route_of reports position plus
// one as the source and compares it with kRouteZHop, and optimize_route files detail bytes by
// position. The array length is repeated in the details parameter.
const std::array<const RoutingStrategy*, 4>& routing_chain() {
  static const routing_direct::RoutingDirect direct;
  static const routing_frontier::RoutingFrontier frontier;
  static const routing_mat::RoutingMat mat;
  static const routing_zhop::RoutingZHop zhop;
  static const std::array<const RoutingStrategy*, 4> chain{&direct, &frontier, &mat, &zhop};
  return chain;
}

bool sweep_clear(const std::vector<Point3>& path, const RoutingContext& ctx) {
  const std::vector<geo::Point> flat = xy(path);
  const double r = ctx.spec.tool_radius;
  // Obstacles are tested with the radius less the stock allowance, islands and boundary with the
  // full radius. Radius 3 and allowance 0.5 give 2.5 for obstacles and 3 for islands; an allowance
  // above the radius gives 0, not a negative radius.
  const double graze = std::max(r - ctx.stock_allowance, 0.0);
  if (flat.size() >= 2) {
    // The box is grown by the full radius, so one fetched set serves both the obstacle and the
    // island test.
    const auto near = obstacles_within(ctx, reach_of(flat, r));
    const Polygons& obstacles = near ? near->obstacles : ctx.obstacles;
    const std::vector<Rect>& bounds = near ? near->obstacle_bounds : ctx.obstacle_bounds;
    const Polygons& islands = near ? near->islands : ctx.islands;
    const std::vector<Rect>& island_bounds = near ? near->island_bounds : ctx.island_bounds;
    if (sweep_hits(flat, obstacles, bounds, near ? near->index : ctx.obstacle_index, graze)) return false;
    if (graze < r && !islands.empty() && polygon::does_path_sweep_intersect_polygon(flat, islands, island_bounds, r))
      return false;
  }
  if (ctx.boundary && !confined_to_boundary(flat, ctx, r)) return false;
  return true;
}

bool confined_to_boundary(const std::vector<geo::Point>& path, const RoutingContext& ctx, double clearance) {
  if (!ctx.boundary) return true;
  // The grid is preferred when there is one; without it the test runs on the boundary polygon
  // itself.
  if (ctx.boundary_grid) return polygon::is_path_confined_to_boundary(path, *ctx.boundary_grid, clearance);
  return polygon::is_path_confined_to_boundary(path, *ctx.boundary, clearance);
}

std::vector<Point3> smooth_route(Point3 start, const std::vector<Point3>& route, const Polygons& obstacles,
                                 double clearance, const Polygon* boundary,
                                 const polygon::RingGrid* boundary_grid) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::routing::smooth_route");
  // The route does not contain the start, so an empty one yields a single point, which route_of
  // turns down.
  if (route.empty()) return {start};
  if (route.size() == 1) return {start, route[0]};
  const Point3 last = route.back();
  std::vector<geo::Point> waypoints;
  waypoints.reserve(route.size() - 1);
  // The last point is the goal and goes to the smoother separately, so it is left out of the
  // waypoints.
  for (std::size_t i = 0; i + 1 < route.size(); ++i) waypoints.push_back(route[i].xy());
  std::vector<Rect> bounds;
  bounds.reserve(obstacles.size());
  for (const Polygon& o : obstacles) bounds.push_back(polygon::get_polygon_bounds(o));
  const geo::Polyline smoothed =
      geo::algo::smooth::build_smoothed_path(start.xy(), last.xy(), waypoints, obstacles, bounds, clearance, 120);
  const auto confined = [&] {
    if (!boundary) return true;
    return boundary_grid ? polygon::is_path_confined_to_boundary(smoothed, *boundary_grid, clearance)
                         : polygon::is_path_confined_to_boundary(smoothed, *boundary, clearance);
  };
  if (!smoothed.empty() && confined()) {
    // The smoother works in the plane, so the heights of the points between are lost. The whole
    // path takes the higher end: a start at -2 and an end at 0 put every point at 0.
    const double z = std::max(start.z, last.z);
    std::vector<Point3> out;
    out.reserve(smoothed.size());
    for (const geo::Point& p : smoothed) out.push_back({p.x, p.y, z});
    return out;
  }
  // The unsmoothed route keeps its own heights.
  std::vector<Point3> out{start};
  out.insert(out.end(), route.begin(), route.end());
  return out;
}

namespace {

bool same_xy(Point3 a, Point3 b) { return std::fabs(a.x - b.x) <= 1e-9 && std::fabs(a.y - b.y) <= 1e-9; }

// The whole travel as it will be emitted, from the start to the end.
bool whole_travel_clear(const std::vector<Point3>& path, Point3 start, Point3 end, const RoutingContext& ctx) {
  // A path that stops short of either requested end is rejected even if its sweep is clear.
  // Heights are not compared.
  return path.size() >= 2 && same_xy(path.front(), start) && same_xy(path.back(), end) && travel_clear(path, ctx);
}

}  // namespace

bool travel_clear(const std::vector<Point3>& path, const RoutingContext& ctx) {
  if (path.size() < 2) return sweep_clear(path, ctx);
  std::vector<Point3> test = path;
  const double t = ctx.spec.tolerance;
  auto pull = [&](Point3& p, Point3 toward) {
    const double d = std::hypot(toward.x - p.x, toward.y - p.y);
    // Each end moves inward by the tolerance, so contact right at an end need not fail the travel.
    // The second pull measures from the first end already moved: with t = 0.01 and a two-point
    // path 0.025 long, 0.015 remains, which is under 0.02, so the second end stays put.
    if (d > 2.0 * t) p = p + (toward - p) * (t / d);
  };
  pull(test.front(), test[1]);
  pull(test.back(), test[test.size() - 2]);
  return sweep_clear(test, ctx);
}

namespace {

// The route of chain position i, or nothing with its detail byte set.
std::optional<RouteResult> route_of(std::size_t i, const RoutingContext& ctx, Point3 start, Point3 end,
                                    std::uint8_t& detail) {
  auto path = routing_chain()[i]->find_route(ctx, start, end, detail);
  if (!path) return std::nullopt;
  const auto source = static_cast<std::uint8_t>(i + 1);
  // This route is returned as the strategy built it, because smooth_route would level all its
  // points to one height.
  if (source == kRouteZHop) {
    detail = 0;
    return RouteResult{source, std::move(*path)};
  }
  // The smoothing moves no point out of the box of the route it smooths.
  std::vector<Point3> around{start};
  around.insert(around.end(), path->begin(), path->end());
  const auto near = obstacles_within(ctx, reach_of(around, ctx.spec.tool_radius));
  std::vector<Point3> smoothed = smooth_route(start, *path, near ? near->obstacles : ctx.obstacles,
                                              ctx.spec.tool_radius, ctx.boundary, ctx.boundary_grid.get());
  if (smoothed.size() < 2) return std::nullopt;
  // The straight strategy tested this very segment, trimmed at both ends as
  // travel_clear trims it (which trims the second end only while the rest is
  // longer than twice the tolerance), or, with nothing to hit, the whole of
  // it inside the boundary.
  const double d = std::hypot(end.x - start.x, end.y - start.y), t = ctx.spec.tolerance;
  // Lengths between 2t and 3t are swept again because only one end gets trimmed there. With t =
  // 0.01, a length of 0.025 is retested, while 0.05 can skip the second sweep.
  const bool tested = i == 0 && path->size() == 1 && smoothed.size() == 2 && same_xy(smoothed[0], start) &&
                      same_xy(smoothed[1], (*path)[0]) && same_xy(smoothed[1], end) &&
                      (has_obstacles(ctx) || ctx.islands.empty()) && start.z == end.z &&
                      (d <= 2.0 * t || d > 3.0 * t + 1e-9);
  // The smoother checks its own points, not every segment between them;
  // a smoothed path that fails the sweep falls back to the checked one.
  if (!tested && !whole_travel_clear(smoothed, start, end, ctx)) {
    // The strategy's own path has to pass the same whole-travel test; if it fails too,
    // optimize_route moves on to the next strategy.
    smoothed.assign(1, start);
    smoothed.insert(smoothed.end(), path->begin(), path->end());
    if (!whole_travel_clear(smoothed, start, end, ctx)) return std::nullopt;
  }
  detail = 0;
  return RouteResult{source, std::move(smoothed)};
}

}  // namespace

std::optional<RouteResult> straight_route(const RoutingContext& ctx, Point3 start, Point3 end) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::routing::straight_route");
  std::uint8_t detail = 0;
  // Only the first strategy in the chain is tried, and its detail byte is dropped.
  return route_of(0, ctx, start, end, detail);
}

std::optional<RouteResult> optimize_route(const RoutingContext& ctx, Point3 start, Point3 end,
                                          std::array<std::uint8_t, 4>& details) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::routing::optimize_route");
  details.fill(0);
  // The first accepted route wins, with no comparison of lengths. Strategies after it are not run,
  // so their detail bytes stay 0, while those that failed earlier keep what they wrote.
  for (std::size_t i = 0; i < routing_chain().size(); ++i)
    if (auto route = route_of(i, ctx, start, end, details[i])) return route;
  return std::nullopt;
}

}  // namespace tolvik::ops::assembly::adaptive::routing
