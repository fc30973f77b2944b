/*
 * Declares the strategy the chain tries first; it holds no state of its own, so an answer rests on
 * the context and the two points passed in.
 */
#pragma once
// The straight travel, when its sweep is clear.
#include "ops/assembly/adaptive/routing.hpp"

namespace tolvik::ops::assembly::adaptive::routing_direct {

class RoutingDirect final : public routing::RoutingStrategy {
 public:
  const char* label() const override { return "direct"; }
  std::optional<std::vector<geo::Point3>> find_route(const routing::RoutingContext& ctx, geo::Point3 start,
                                                     geo::Point3 end, std::uint8_t& detail) const override;
};

}  // namespace tolvik::ops::assembly::adaptive::routing_direct
