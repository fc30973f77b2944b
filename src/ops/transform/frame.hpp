#pragma once
// The rectangle that frames the cutting moves, traced as a toolpath.
#include <optional>

#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// Empty when nothing cuts; otherwise SetPower and SetFeedRate when given (the
// rate truncated and saturated to i32, NaN as 0), then the XY box of the cuts
// at Z 0, clockwise from its lower-left corner.
container::Ops get_frame(const container::Ops& ops, std::optional<double> power, std::optional<double> feed_rate);

}  // namespace tolvik::ops::transform
