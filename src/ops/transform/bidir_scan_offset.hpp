#pragma once
// Right-to-left raster passes shifted along X, to line them up with the
// passes engraved the other way.
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// Nothing changes for offset_mm 0 or an empty Ops.
void apply_bidir_scan_offset(container::Ops& ops, double offset_mm);

}  // namespace tolvik::ops::transform
