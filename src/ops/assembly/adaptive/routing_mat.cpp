#include "ops/assembly/adaptive/routing_mat.hpp"

#include <algorithm>

#include "geo/shape/ring_grid.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::routing_mat {

using geo::Point3;

std::optional<std::vector<Point3>> RoutingMat::find_route(const routing::RoutingContext& ctx, Point3 start,
                                                          Point3 end, std::uint8_t& detail) const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::routing_mat::find_route");
  if (!ctx.medial_axis) {
    detail = 9;
    return std::nullopt;
  }
  const geo::Polygons& fragments = ctx.face.cleared.fragments;
  if (fragments.empty()) {
    detail = 10;
    return std::nullopt;
  }
  // The record's edge grid of this generation, which the resume search has mostly made already.
  const auto index = ctx.face.cleared.distance_index();
  const auto axis_path = ctx.medial_axis->path_between_cleared(fragments, start.xy(), end.xy(), &index->grid());
  if (!axis_path) {
    detail = 11;
    return std::nullopt;
  }
  const double z = std::max(start.z, end.z) + 0.1;
  std::vector<Point3> lifted;
  lifted.reserve(axis_path->size());
  for (const geo::Point& p : *axis_path) lifted.push_back({p.x, p.y, z});
  if (!lifted.empty()) {
    std::vector<Point3> full{start};
    full.insert(full.end(), lifted.begin(), lifted.end());
    full.push_back(end);
    if (!routing::travel_clear(full, ctx)) {
      detail = 12;
      return std::nullopt;
    }
    // The travel ends at the end itself, not at the axis' last point.
    lifted.push_back({end.x, end.y, z});
  }
  return lifted;
}

}  // namespace tolvik::ops::assembly::adaptive::routing_mat
