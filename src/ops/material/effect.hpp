#pragma once
// What an operation removes from the stock: a footprint over a depth
// interval, a laser fluence map, or closed solids.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "compressed_array/compressed_array.hpp"
#include "geo/types.hpp"
#include "mesh/types.hpp"

namespace tolvik::ops::material {

// The stock surface is z = 0 and its bottom z = -thickness.
struct VectorEffect {
  geo::Polygons polygons;        // workpiece-local mm; nothing validated
  std::optional<double> z_from;  // absent: open to the surface
  std::optional<double> z_to;    // absent: through the bottom
};

// Grid convention: y-up, row 0 at the lowest y; the point (x, y) lies in column
// floor((x - origin_x) * px_per_mm_x) and row floor((y - origin_y) * px_per_mm_y),
// and pixel (c, r) is element r * width + c of `fluence`.
struct RasterEffect {
  compressed_array::CompressedArray fluence;  // F32, [height, width], J/cm^2
  std::optional<float> cut_fluence_threshold;
  std::pair<double, double> origin_mm{0.0, 0.0};
  std::pair<double, double> px_per_mm{0.0, 0.0};
  std::pair<std::uint64_t, std::uint64_t> size_px{0, 0};  // (width, height)
};

struct VolumeEffect {
  std::vector<mesh::SolidMesh> solids;
};

using MaterialEffect = std::variant<VectorEffect, RasterEffect, VolumeEffect>;

}  // namespace tolvik::ops::material
