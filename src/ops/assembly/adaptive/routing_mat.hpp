#pragma once
// A walk along the medial axis through cleared territory.
#include "ops/assembly/adaptive/routing.hpp"

namespace tolvik::ops::assembly::adaptive::routing_mat {

class RoutingMat final : public routing::RoutingStrategy {
 public:
  const char* label() const override { return "mat"; }
  std::optional<std::vector<geo::Point3>> find_route(const routing::RoutingContext& ctx, geo::Point3 start,
                                                     geo::Point3 end, std::uint8_t& detail) const override;
};

}  // namespace tolvik::ops::assembly::adaptive::routing_mat
