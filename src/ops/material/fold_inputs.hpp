#pragma once
// The inputs of the material fold: stock, entries and the grid budget.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "geo/matrix.hpp"
#include "geo/types.hpp"
#include "ops/material/effect.hpp"

namespace tolvik::ops::material::spec {

// One compute node's contribution.
struct FoldEntry {
  std::string source_key;
  geo::Matrix placement;  // effect-local mm to world mm
  std::vector<MaterialEffect> effects;
};

// Top surface at z = 0, bottom at z = -thickness; holes as further rings.
struct PrismaticStock {
  geo::Polygons polygons;
  double thickness = 0.0;
};

// Folded unrolled: axial x in [0, length], arc length y in [-pi d / 2, pi d / 2].
struct CylinderStock {
  double diameter = 0.0;
  double length = 0.0;
};

using FoldStock = std::variant<PrismaticStock, CylinderStock>;

struct GridBudget {
  double px_per_mm = 50.0;
  std::uint64_t max_px = 8192;  // per side
};

// World placement of a raster output.
struct GridSpec {
  std::pair<double, double> origin_mm{0.0, 0.0};
  std::pair<double, double> px_per_mm{0.0, 0.0};
  std::pair<std::uint64_t, std::uint64_t> size_px{0, 0};  // (width, height)
};

struct MaterialFoldSpec {
  FoldStock stock;
  std::vector<FoldEntry> entries;
  GridBudget grid;
  double wavelength_nm = 0.0;    // 0: unconfigured
  double max_power_watts = 0.0;  // 0: unconfigured
};

}  // namespace tolvik::ops::material::spec
