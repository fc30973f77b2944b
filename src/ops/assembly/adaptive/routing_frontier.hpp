#pragma once
// A walk along a ring inside the cleared frontier, kept 0.3 r inside it.
#include "ops/assembly/adaptive/routing.hpp"

namespace tolvik::ops::assembly::adaptive::routing_frontier {

class RoutingFrontier final : public routing::RoutingStrategy {
 public:
  const char* label() const override { return "frontier"; }
  std::optional<std::vector<geo::Point3>> find_route(const routing::RoutingContext& ctx, geo::Point3 start,
                                                     geo::Point3 end, std::uint8_t& detail) const override;
};

}  // namespace tolvik::ops::assembly::adaptive::routing_frontier
