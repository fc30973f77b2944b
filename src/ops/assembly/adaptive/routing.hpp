#pragma once
// Travel routing between two points of an adaptive clearing: a fixed chain of
// strategies, cheapest first (straight, along the cleared frontier, along the
// medial axis, lifted at safe height); every path but the lift is smoothed.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "geo/algo/medial_axis.hpp"
#include "geo/types.hpp"
#include "ops/assembly/adaptive/clearing_params.hpp"
#include "ops/part/part.hpp"

namespace tolvik::geo::shape::polygon {
class RingGrid;
}

namespace tolvik::ops::assembly::adaptive::routing {

// The obstacles' edge grid, made at the first test that needs it.
struct ObstacleIndex;

using geo::Point3;
using geo::Polygon;
using geo::Polygons;
using geo::Rect;

// The obstacles a path is tested against: stock first, then the islands
// (which are also tested at the full radius on their own).
struct ObstacleSet {
  Polygons obstacles;
  std::vector<Rect> obstacle_bounds;
  Polygons islands;
  std::vector<Rect> island_bounds;
  // The set answers every test whose disks stay inside this box.
  Rect box{};
  // Of `obstacles`, made at the first test that needs it.
  mutable std::shared_ptr<const ObstacleIndex> index;
};

// The obstacles within a box, as the whole lists hold them there: every
// piece of stock and every island reaching into the box (stock cut to the
// box or a wider one). Pieces that reach in from outside may be kept
// whatever the whole list would do with them (a crumb cut by the box):
// that only ever refuses a path.
using ObstaclesNear = std::function<ObstacleSet(const Rect& box)>;

struct RoutingContext {
  const AdaptiveClearingSpec& spec;
  Polygons obstacles;
  std::vector<Rect> obstacle_bounds;  // one per obstacle
  const part::part::FaceState& face;
  const geo::algo::medial_axis::MedialAxis* medial_axis = nullptr;
  const Polygon* boundary = nullptr;  // every path stays inside, r from its edges
  // The obstacles above lead with uncut stock, which a travel may graze by
  // this radial depth (the cleared record's own rounding); walls never.
  double stock_allowance = 0.0;
  Polygons islands;  // tested at the full radius
  std::vector<Rect> island_bounds;
  // The obstacles are the stock near the travel only, and there is more
  // beyond them: a straight travel is then lifted as it is among obstacles.
  bool stock_beyond = false;
  // The boundary's edge grid when the caller made one: many paths are tested
  // against the same boundary.
  std::shared_ptr<const geo::shape::polygon::RingGrid> boundary_grid;
  // Of `obstacles` as they are here; the context must not be copied once made.
  mutable std::shared_ptr<const ObstacleIndex> obstacle_index;
  // When set, each test reads the obstacles near its path from here instead
  // of `obstacles` and `islands`: a travel meets only the stock round it,
  // and the stock of the whole pocket is a boolean of the whole record.
  // `any_obstacles` then says whether the whole lists would be non-empty.
  ObstaclesNear obstacles_near{};
  bool any_obstacles = false;
  mutable std::shared_ptr<const ObstacleSet> near_cache{};
};

// Whether the context has any obstacle at all (near the path or not).
bool has_obstacles(const RoutingContext& ctx);
// The obstacles near `box` that answer every test whose tool disks stay
// inside it; null when the context has no `obstacles_near` (its whole lists
// answer everywhere).
std::shared_ptr<const ObstacleSet> obstacles_within(const RoutingContext& ctx, const Rect& box);

class RoutingStrategy {
 public:
  virtual ~RoutingStrategy() = default;
  virtual const char* label() const = 0;
  // A candidate path, or nothing with `detail` set to a route-detail code.
  virtual std::optional<std::vector<Point3>> find_route(const RoutingContext& ctx, Point3 start, Point3 end,
                                                        std::uint8_t& detail) const = 0;
};

// Route sources (the winning chain position + 1).
inline constexpr std::uint8_t kRouteDirect = 1, kRouteFrontier = 2, kRouteMat = 3, kRouteZHop = 4;

struct RouteResult {
  std::uint8_t source = 0;
  std::vector<Point3> path;  // at least 2 points; the first at the start's x and y
};

// The strategies in chain order.
const std::array<const RoutingStrategy*, 4>& routing_chain();

// Writes the four detail bytes (chain order) whether or not a route is found.
// A returned path runs from the start's x and y to the end's, and the whole of
// it, joins included, passes `sweep_clear` (the lift excepted).
std::optional<RouteResult> optimize_route(const RoutingContext& ctx, Point3 start, Point3 end,
                                          std::array<std::uint8_t, 4>& details);
// The route of the chain's first strategy, the straight one, when it wins;
// optimize_route then gives the same route with all detail bytes 0.
std::optional<RouteResult> straight_route(const RoutingContext& ctx, Point3 start, Point3 end);
// A disk of the tool radius swept along the path (z ignored) touches no
// obstacle (stock less the context's allowance) and keeps inside the
// boundary, when there is one.
bool sweep_clear(const std::vector<Point3>& path, const RoutingContext& ctx);
// `sweep_clear` of the path with its two end segments trimmed by the spec's
// tolerance: the tool stands at both ends, touching what it cuts there.
bool travel_clear(const std::vector<Point3>& path, const RoutingContext& ctx);
// The route shortened and rounded among the obstacles, at one height; the
// route unchanged (after `start`) when that fails or leaves the boundary.
std::vector<Point3> smooth_route(Point3 start, const std::vector<Point3>& route, const Polygons& obstacles,
                                 double clearance, const Polygon* boundary,
                                 const geo::shape::polygon::RingGrid* boundary_grid = nullptr);
// `is_path_confined_to_boundary` of the context's boundary (through its grid when it has one).
bool confined_to_boundary(const std::vector<geo::Point>& path, const RoutingContext& ctx, double clearance);

// The four route-detail bytes as one value, entry 0 in the low byte.
inline std::uint32_t pack_details(const std::array<std::uint8_t, 4>& d) {
  return std::uint32_t{d[0]} | std::uint32_t{d[1]} << 8 | std::uint32_t{d[2]} << 16 | std::uint32_t{d[3]} << 24;
}

}  // namespace tolvik::ops::assembly::adaptive::routing
