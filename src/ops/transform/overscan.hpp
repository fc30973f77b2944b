#pragma once
// Raster lines lengthened at both ends without burning, so the head is at
// speed over the first and last lit pixel.
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// Largest count of zero bytes added at one end of a scan line; a longer
// padding shortens that line's overscan so its byte spacing stays.
inline constexpr std::size_t kMaxOverscanPadding = 1u << 16;

// Throws lib::ValueError for a non-finite distance_mm. Nothing changes for
// distance_mm <= 0 or an empty Ops.
void apply_overscan(container::Ops& ops, double distance_mm);

}  // namespace tolvik::ops::transform
