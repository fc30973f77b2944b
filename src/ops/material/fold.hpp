#pragma once
// The material fold: many operations' effects against one stock into a
// MaterialState (through-cut voids, burn surface map, provenance, escalation).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compressed_array/compressed_array.hpp"
#include "geo/matrix.hpp"
#include "geo/types.hpp"
#include "ops/material/grid.hpp"
#include "ops/material/fold_inputs.hpp"
#include "ops/material/state.hpp"

namespace tolvik::ops::material::fold {

// No side of a fold grid may be asked for more pixels than this.
inline constexpr std::uint64_t kMaxGridPx = 65536;
// Bytes of f32 a surface map may take before it is allocated.
inline constexpr std::uint64_t kMaxSurfaceBytes = std::uint64_t{1} << 30;

// The accumulator of one fold.
struct FoldParts {
  std::optional<state::Escalation> escalation;
  std::vector<std::string> provenance;
  geo::Polygons voids;
  std::vector<grid::RasterView> rasters;
  std::vector<geo::Matrix> placements;  // parallel to rasters
};

// The placement of a surface grid over `bounds` at the budgeted density.
struct SurfaceGrid {
  double px_per_mm = 0.0;
  std::uint64_t width = 1, height = 1;
};
SurfaceGrid surface_grid(const geo::Rect& bounds, double px_per_mm, std::uint64_t max_px);

struct SurfaceMap {
  std::optional<compressed_array::CompressedArray> map;
  std::optional<spec::GridSpec> grid;
};

// Per-pixel maximum of the nearest-pixel samples of every raster at each pixel
// centre of the grid over `bounds`; 0 where none covers it. Rows run on the
// process-wide pool and the result does not depend on the scheduling. Throws
// lib::ValueError when the map would exceed kMaxSurfaceBytes.
SurfaceMap build_surface_map(const std::vector<grid::RasterView>& rasters, const std::vector<geo::Matrix>& placements,
                             const geo::Rect& bounds, double px_per_mm, std::uint64_t max_px);

// The state, or the text of the first validation failure.
std::variant<state::MaterialState, std::string> fold_effects(const spec::MaterialFoldSpec& spec);

}  // namespace tolvik::ops::material::fold
