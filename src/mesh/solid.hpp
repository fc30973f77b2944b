#pragma once
// A closed triangle mesh in world millimetres. Nothing validates the indices.
#include <array>
#include <cstdint>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::mesh::solid {

struct SolidMesh {
  std::vector<geo::Point3> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

}  // namespace tolvik::mesh::solid
