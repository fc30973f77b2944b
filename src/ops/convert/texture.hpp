#pragma once
// The power texture of an Ops: its scan lines rasterised into bytes.
#include <cstdint>
#include <utility>
#include <vector>

#include "ops/container/ops.hpp"

namespace tolvik::ops::convert {

// width_px x height_px bytes, row-major, row 0 at the top (largest y); each
// texel holds the highest power byte any scan line wrote onto it. A radius
// below 1 is a one-texel brush. A zero size gives an empty texture; more than
// INT32_MAX texels is refused (the InternalError TolvikError). Scan lines are
// clipped to the texture, and the work is bounded by the texture size and the
// number of bytes whatever the scale and the radius.
std::vector<std::uint8_t> to_texture(const container::Ops& ops, std::uint32_t width_px, std::uint32_t height_px,
                                     std::int32_t radius_px, std::pair<double, double> px_per_mm,
                                     std::pair<double, double> origin_mm);

}  // namespace tolvik::ops::convert
