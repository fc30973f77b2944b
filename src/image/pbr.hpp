#pragma once
// Split-sum lookup table of the Cook-Torrance specular BRDF for image-based lighting.
#include <cstddef>
#include <vector>

namespace tolvik::image::pbr {

// Largest side of a table (size x size x 2 floats).
inline constexpr std::size_t kMaxLutSize = 4096;

// The sample set's share of memory (two doubles per sample): 16,777,216
// samples, already about 17 billion evaluations for the default 32 x 32 table.
inline constexpr std::size_t kMaxSampleBytes = std::size_t{1} << 28;

// size x size x 2: (roughness row, NdotV column) -> (scale, bias). Deterministic.
// A size above kMaxLutSize, or a sample set above kMaxSampleBytes, throws
// lib::ValueError.
std::vector<float> generate_brdf_lut(std::size_t size, std::size_t sample_count);

}  // namespace tolvik::image::pbr
