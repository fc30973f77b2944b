#pragma once
// No-fit polygons for nesting: a convex fast path and a general path that
// unites convolution pieces; plus cache keys and bounding-box normalisation.
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::nest2d {

// Positions of orbiting's first vertex at which it touches static_poly.
// `cancel` is polled during the general path; true throws the Cancelled error.
Polygons no_fit_polygon(const Polygon& static_poly, const Polygon& orbiting,
                        const std::function<bool()>& cancel = {});
// The general path: counter-clockwise outer rings of the Minkowski sum, no
// holes. `cancel` as for no_fit_polygon.
Polygons nfp_minkowski(const Polygon& static_poly, const Polygon& orbiting, const std::function<bool()>& cancel = {});
// The convexity test of no_fit_polygon's fast path.
bool is_nfp_convex(const Polygon& poly) noexcept;
// Each point as (round(x * 1e4), round(y * 1e4)), saturated; NaN gives 0.
std::vector<std::pair<std::int64_t, std::int64_t>> polygon_to_key(const Polygon& poly);
// The polygon moved so its bounding-box minimum is (0, 0), with that minimum.
std::tuple<Polygon, double, double> normalize_polygon(const Polygon& poly);

}  // namespace tolvik::geo::algo::nest2d
