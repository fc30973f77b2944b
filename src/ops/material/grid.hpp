#pragma once
// Raster grids of the material model: a raster effect prepared for sampling,
// and mesh vertices mapped onto a burn grid.
#include <vector>

#include "ops/material/effect.hpp"
#include "ops/material/fold_inputs.hpp"

namespace tolvik::ops::material::grid {

// A raster effect decoded once for sampling; the effect outlives the view.
struct RasterView {
  std::vector<float> values;  // row-major, width * height of them (at least)
  const RasterEffect* grid = nullptr;
};

// One (u, v) pair per complete (x, y, z) triple of `positions`:
// u = ((x - origin_x) * px_per_mm_x) / max(width, 1), v likewise with y and height.
// Nothing is clamped; a trailing incomplete triple is ignored.
std::vector<float> compute_power_uvs(const std::vector<float>& positions, const spec::GridSpec& grid);

}  // namespace tolvik::ops::material::grid
