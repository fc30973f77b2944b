#pragma once
// Tangential knife: the path heading as an A axis on every move of a
// contour, with lifts where the blade cannot turn in the material.
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

void apply_tangential_knife(container::Ops& ops, double angle_tolerance_deg, double radius_tolerance_mm,
                            double safe_z);

}  // namespace tolvik::ops::transform
