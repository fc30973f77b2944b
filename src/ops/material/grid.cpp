/*
 * Turns mesh vertices into texture coordinates on a burn grid; only x and y are read, so vertices
 * stacked in z share one pair.
 */
#include "ops/material/grid.hpp"

#include <algorithm>

namespace tolvik::ops::material::grid {

std::vector<float> compute_power_uvs(const std::vector<float>& positions, const spec::GridSpec& grid) {
  const double w = static_cast<double>(std::max<std::uint64_t>(grid.size_px.first, 1));
  const double h = static_cast<double>(std::max<std::uint64_t>(grid.size_px.second, 1));
  const auto [ox, oy] = grid.origin_mm;
  const auto [px, py] = grid.px_per_mm;
  const std::size_t n = positions.size() / 3;
  std::vector<float> uv(2 * n);
  for (std::size_t k = 0; k < n; ++k) {
    const double x = positions[3 * k], y = positions[3 * k + 1];
    // With origin 10, 50 px per mm and width 200, x = 12 gives 2 * 50 / 200 = 0.5.
    uv[2 * k] = static_cast<float>(((x - ox) * px) / w);
    uv[2 * k + 1] = static_cast<float>(((y - oy) * py) / h);
  }
  return uv;
}

}  // namespace tolvik::ops::material::grid
