#pragma once
// Zero-power approach and run-out along the tangent at each contour's ends.
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// A length not greater than 0 (NaN too) switches that side off.
void apply_lead_in_out(container::Ops& ops, double lead_in_mm, double lead_out_mm);

}  // namespace tolvik::ops::transform
