#pragma once
// Split-sum lookup table of the Cook-Torrance specular BRDF for image-based lighting.
#include <cstddef>
#include <vector>

namespace tolvik::image::pbr {

// Largest side of a table (size x size x 2 floats).
inline constexpr std::size_t kMaxLutSize = 4096;

// size x size x 2: (roughness row, NdotV column) -> (scale, bias). Deterministic.
// A size above kMaxLutSize throws lib::ValueError.
std::vector<float> generate_brdf_lut(std::size_t size, std::size_t sample_count);

}  // namespace tolvik::image::pbr
