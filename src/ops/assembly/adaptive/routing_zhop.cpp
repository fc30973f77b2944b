#include "ops/assembly/adaptive/routing_zhop.hpp"

#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::routing_zhop {

using geo::Point3;

std::optional<std::vector<Point3>> RoutingZHop::find_route(const routing::RoutingContext& ctx, Point3 start,
                                                           Point3 end, std::uint8_t&) const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::routing_zhop::find_route");
  const double safe = ctx.spec.safe_z;
  // The lift ends just above the cutting depth, not at the end's own z.
  return std::vector<Point3>{start, {start.x, start.y, safe}, {end.x, end.y, safe}, {end.x, end.y, ctx.spec.target_z + 0.5}};
}

}  // namespace tolvik::ops::assembly::adaptive::routing_zhop
