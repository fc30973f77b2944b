/*
 * Turns laser power into fluence grids. Both map functions choose one pixel density that keeps
 * each side within kMaxBurnPx, fill a float per pixel from fluence(), and hand the values to
 * make_map, or return nothing when no pixel burns. outline_fluence_map stamps squares along the
 * ring edges, already y-up; scanline_fluence_map has convert::to_texture draw power bytes, flips
 * the rows and looks each byte up in a table.
 */
#include "ops/material/burn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/shape/polygon.hpp"
#include "ops/convert/texture.hpp"

namespace tolvik::ops::material::burn {

namespace {

using compressed_array::CompressedArray;

constexpr double kSmallestNormal = std::numeric_limits<double>::min();

// Saturating conversion to an unsigned count, raised to 1.
std::uint64_t count_of(double v) {
  // The negated test also sends NaN to 1; a value such as 0.4 would truncate to 0 and is raised
  // below.
  if (!(v > 0.0)) return 1;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(v), 1);
}

std::int64_t floor_i32(double v) {
  if (std::isnan(v)) return 0;
  const double f = std::floor(v);
  // Kept in 32-bit range so that adding or subtracting a 32-bit radius later can't overflow the
  // 64-bit index.
  return static_cast<std::int64_t>(std::clamp(f, -2147483648.0, 2147483647.0));
}

// The shape given to the array is (rows, cols) while size_px is (cols, rows); cols * rows must
// equal values.size().
BurnMap make_map(const std::vector<float>& values, std::uint64_t cols, std::uint64_t rows,
                 std::pair<double, double> origin, double p) {
  BurnMap m;
  m.fluence = CompressedArray::from_bytes({reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * 4},
                                          {rows, cols}, compressed_array::DType::F32);
  m.origin_mm = origin;
  m.px_per_mm = {p, p};
  m.size_px = {cols, rows};
  return m;
}

}  // namespace

double fluence(const BurnParams& params, double f) {
  const auto [sx, sy] = params.spot_size_mm;
  const double speed = params.scan_speed_mm_per_s;
  if (!(sx > 0.0) || !(sy > 0.0) || !(speed > 0.0)) return 0.0;
  // Energy during the dwell sy / speed over the spot area in cm^2: 5 W, a 0.1 x 0.1 mm spot and 10
  // mm/s give 0.05 J over 0.0001 cm^2, so 500.
  return ((std::min(1.0, f) * params.max_power_watts) * (sy / speed)) / ((sx * sy) / 100.0);
}

std::optional<BurnMap> outline_fluence_map(const std::vector<geo::Polygon>& rings, std::int32_t radius_px,
                                           const BurnParams& params, double px_per_mm, double power) {
  if (rings.empty() || !(power > 0.0)) return std::nullopt;
  if (radius_px < 0) return std::nullopt;
  const geo::Rect b = geo::shape::polygon::get_polygon_group_bounds(rings);
  const double dx = std::max(b.x_max - b.x_min, 0.0), dy = std::max(b.y_max - b.y_min, 0.0);
  // Lowers the requested density where a side would be too long: 100 mm at 50 px/mm would need
  // 5000 columns, so p becomes 40.96 and gives 4096.
  const double p = std::min(kMaxBurnPx / std::max(dy, kSmallestNormal),
                            std::min(kMaxBurnPx / std::max(dx, kSmallestNormal), std::max(px_per_mm, kSmallestNormal)));
  // Both sides are at most 4096 (plus rounding) by the density cap above.
  const std::uint64_t cols = count_of(std::ceil(dx * p)), rows = count_of(std::ceil(dy * p));
  const float v = static_cast<float>(fluence(params, power));
  // Tested after narrowing, since a tiny positive double can become 0 as a float.
  if (!(v > 0.0f)) return std::nullopt;
  std::vector<float> map(cols * rows, 0.0f);
  const std::int64_t r = radius_px, w = static_cast<std::int64_t>(cols), h = static_cast<std::int64_t>(rows);
  bool burned = false;
  for (const geo::Polygon& ring : rings) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const geo::Point s = ring[i], e = ring[(i + 1) % ring.size()];
      const double ax = (s.x - b.x_min) * p, ay = (s.y - b.y_min) * p;
      const double ddx = (e.x - b.x_min) * p - ax, ddy = (e.y - b.y_min) * p - ay;
      const double len = std::sqrt(ddx * ddx + ddy * ddy);
      if (!(len >= 1e-9)) continue;
      // Samples lie at most half a pixel apart, so the trace has no gaps: a length of 3.2 gives n
      // = 7 and eight samples, both ends included.
      const std::uint64_t n = count_of(std::ceil(2.0 * len));
      for (std::uint64_t k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(n);
        const std::int64_t c = floor_i32(ddx * t + ax), q = floor_i32(t * ddy + ay);
        for (std::int64_t row = std::max<std::int64_t>(q - r, 0); row <= std::min(q + r, h - 1); ++row)
          for (std::int64_t col = std::max<std::int64_t>(c - r, 0); col <= std::min(c + r, w - 1); ++col) {
            float& px = map[static_cast<std::size_t>(row * w + col)];
            // The largest value stays instead of a sum, so overlapping stamps and crossing edges
            // don't add up.
            if (v > px) px = v, burned = true;
          }
      }
    }
  }
  if (!burned) return std::nullopt;
  return make_map(map, cols, rows, {b.x_min, b.y_min}, p);
}

std::optional<BurnMap> scanline_fluence_map(const container::Ops& ops, const BurnParams& params, double width_mm,
                                            double height_mm, double px_per_mm_x, double px_per_mm_y) {
  if (!(width_mm > 0.0) || !(height_mm > 0.0)) return std::nullopt;
  // The lower density serves both axes, which keeps pixels square.
  double p = std::min(px_per_mm_x, px_per_mm_y);
  if (std::isnan(p)) p = px_per_mm_x;
  p = std::max(p, kSmallestNormal);
  p = std::min(kMaxBurnPx / width_mm, p);
  p = std::min(kMaxBurnPx / height_mm, p);
  auto side = [](double v) {
    const double c = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 4294967295.0);
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(c), 1);
  };
  const std::uint32_t width = side(std::ceil(width_mm * p)), height = side(std::ceil(height_mm * p));
  std::vector<std::uint8_t> texture = convert::to_texture(ops, width, height, 0, {p, p}, {0.0, 0.0});
  if (texture.empty()) return std::nullopt;
  // The texture's rows run downward; the material grid's upward.
  const std::size_t rows = texture.size() / width;
  std::vector<std::uint8_t> swap(width);
  // Swaps row pairs in place; with five rows, 0 and 4 then 1 and 3 change places and row 2 stays.
  for (std::size_t j = 0; j < rows / 2; ++j) {
    std::uint8_t* a = texture.data() + j * width;
    std::uint8_t* b = texture.data() + (rows - 1 - j) * width;
    std::copy(a, a + width, swap.data());
    std::copy(b, b + width, a);
    std::copy(swap.begin(), swap.end(), b);
  }
  // One fluence per byte value.
  // A value of at most 2^-150 would be stored as 0: such a pixel burns nothing.
  float table[256];
  bool burns[256];
  table[0] = 0.0f, burns[0] = false;
  for (int byte = 1; byte < 256; ++byte) {
    // Byte 255 is full power; byte 51 is a fraction of 0.2.
    const double f = fluence(params, byte / 255.0);
    table[byte] = static_cast<float>(f);
    burns[byte] = f > 7.006492321624085e-46;
  }
  std::vector<float> values(texture.size());
  bool any = false;
  for (std::size_t i = 0; i < texture.size(); ++i) {
    values[i] = table[texture[i]];
    any |= burns[texture[i]];
  }
  if (!any) return std::nullopt;
  return make_map(values, width, static_cast<std::uint64_t>(rows), {0.0, 0.0}, p);
}

}  // namespace tolvik::ops::material::burn
