/*
 * Answers a travel with one straight move to its end, or refuses it with detail 1 when the tool
 * would hit an obstacle or leave the boundary.
 */
#include "ops/assembly/adaptive/routing_direct.hpp"

#include <algorithm>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::routing_direct {

using geo::Point3;

std::optional<std::vector<Point3>> RoutingDirect::find_route(const routing::RoutingContext& ctx, Point3 start,
                                                             Point3 end, std::uint8_t& detail) const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::routing_direct::find_route");
  if (!routing::has_obstacles(ctx) && !ctx.stock_beyond) {
    // Nothing to hit, but a travel that leaves the pocket is still refused.
    if (ctx.boundary && !routing::confined_to_boundary({start.xy(), end.xy()}, ctx, ctx.spec.tool_radius)) {
      detail = 1;
      return std::nullopt;
    }
    return std::vector<Point3>{end};
  }
  const double d = geo::distance(start, end);
  const double t = ctx.spec.tolerance;
  Point3 a = start, b = end;
  // The tool touches what it cuts at both ends, so each is trimmed by t; at 2t or less the trimmed
  // ends would meet or cross, and the whole segment is tested.
  if (d > 2.0 * t) {
    const Point3 u = (end - start) * (1.0 / d);
    a = start + u * t;
    b = end - u * t;
  }
  if (!routing::sweep_clear({a, b}, ctx)) {
    detail = 1;
    return std::nullopt;
  }
  // Among obstacles the travel is lifted 0.1 above the higher end: z of -2 and -5 give -1.9.
  return std::vector<Point3>{{end.x, end.y, std::max(start.z, end.z) + 0.1}};
}

}  // namespace tolvik::ops::assembly::adaptive::routing_direct
