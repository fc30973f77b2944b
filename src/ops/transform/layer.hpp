#pragma once
// Per-layer offsets: each layer of a job is shifted by its own offset.
#include <string>
#include <utility>
#include <vector>

#include "geo/types.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

using LayerOffsets = std::vector<std::pair<std::string, geo::Point3>>;

// Subtracts from every moving command's end (and Bézier controls) the offset
// of the layer it is in: the first entry whose uid equals the LayerStart's,
// else `default_offset`, which also applies outside layers. Layers do not
// nest; the last move-to point is left as it is.
void translate_layers(container::Ops& ops, geo::Point3 default_offset, const LayerOffsets& layer_offsets);

}  // namespace tolvik::ops::transform
