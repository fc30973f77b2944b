#pragma once
// Drag knife compensation: the pivot path for a blade trailing by an offset.
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// Nothing changes for offset_mm <= 0 or an empty Ops.
void apply_drag_knife(container::Ops& ops, double offset_mm, double swivel_angle_deg);

}  // namespace tolvik::ops::transform
