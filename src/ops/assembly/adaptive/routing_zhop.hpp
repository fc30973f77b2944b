#pragma once
// The lift over everything at safe height; it never fails.
#include "ops/assembly/adaptive/routing.hpp"

namespace tolvik::ops::assembly::adaptive::routing_zhop {

class RoutingZHop final : public routing::RoutingStrategy {
 public:
  const char* label() const override { return "zhop"; }
  std::optional<std::vector<geo::Point3>> find_route(const routing::RoutingContext& ctx, geo::Point3 start,
                                                     geo::Point3 end, std::uint8_t& detail) const override;
};

}  // namespace tolvik::ops::assembly::adaptive::routing_zhop
