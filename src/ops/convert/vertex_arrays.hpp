#pragma once
// Every move of an Ops as independent line segments in 32-bit floats: cuts
// (with a grey colour by power), travel and zero-power moves. The powered runs
// of scan lines are not here; the power texture carries them.
#include <vector>

#include "ops/container/ops.hpp"

namespace tolvik::ops::convert {

struct VertexArrays {
  std::vector<float> cut_positions;         // 6 per segment
  std::vector<float> cut_colors;            // 8 per segment: r, g, b, a of each vertex
  std::vector<float> travel_positions;      // 6 per segment
  std::vector<float> zero_power_positions;  // 6 per segment
};

VertexArrays to_vertex_arrays(const container::Ops& ops);

}  // namespace tolvik::ops::convert
