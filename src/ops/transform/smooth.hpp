#pragma once
// Gaussian smoothing of the polyline subpaths of a sequence, corners kept.
#include <cstdint>

#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// amount 0 leaves the Ops untouched. Otherwise arcs become lines first and
// every MoveTo+LineTo subpath is replaced by its smoothed polyline. An amount
// above the smoother's limit throws lib::ValueError before anything changes.
void smooth(container::Ops& ops, std::uint32_t amount, double corner_angle_threshold);

}  // namespace tolvik::ops::transform
