#pragma once
// Laser burns as fluence maps (J/cm^2) on the material grid (y-up, row 0 at
// the lowest y), ready to become raster effects.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "compressed_array/compressed_array.hpp"
#include "geo/types.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::material::burn {

// Neither map has more pixels than this along a side.
inline constexpr double kMaxBurnPx = 4096.0;

struct BurnParams {
  std::pair<double, double> spot_size_mm{0.0, 0.0};  // (x, y)
  double wavelength_nm = 0.0;
  double max_power_watts = 0.0;  // at full power
  double scan_speed_mm_per_s = 0.0;
};

struct BurnMap {
  compressed_array::CompressedArray fluence;  // F32 [rows, cols]
  std::pair<double, double> origin_mm{0.0, 0.0};
  std::pair<double, double> px_per_mm{0.0, 0.0};
  std::pair<std::uint64_t, std::uint64_t> size_px{0, 0};  // (cols, rows)
};

// Energy per area of one pass at power fraction f (capped at 1): 0 for a
// non-positive spot or speed.
double fluence(const BurnParams& params, double f);

// Closed outlines traced at one power, each sample stamped as a
// (2 radius + 1)^2 square. Absent when nothing is burned.
std::optional<BurnMap> outline_fluence_map(const std::vector<geo::Polygon>& rings, std::int32_t radius_px,
                                           const BurnParams& params, double px_per_mm, double power);

// The scan lines of `ops` over [0, width_mm] x [0, height_mm], each byte its
// own power. Absent when nothing is burned.
std::optional<BurnMap> scanline_fluence_map(const container::Ops& ops, const BurnParams& params, double width_mm,
                                            double height_mm, double px_per_mm_x, double px_per_mm_y);

}  // namespace tolvik::ops::material::burn
