#pragma once
// sRGB <-> linear light through two process-wide tables built once on first use.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvik::image::srgb {

inline constexpr std::size_t kLinearSteps = 32768;

// 256 f32: the linear light of each sRGB code.
const float* srgb_to_linear_table();
// 32769 u8: the sRGB code of linear light i / 32768.
const std::uint8_t* linear_to_srgb_table();

void build_srgb_to_linear_lut(float* out);
void build_linear_to_srgb_lut(std::uint8_t* out);

// Each converts the first min(len) elements; the rest is left as it is.
void srgb_to_linear(std::span<const std::uint8_t> in, std::span<float> out);
void linear_to_srgb(std::span<const float> in, std::span<std::uint8_t> out);
void linear_to_srgb_dithered(std::span<const float> in, std::span<std::uint8_t> out, std::span<const float> noise);

// One linear value to its code through a table already fetched.
inline std::uint8_t encode(const std::uint8_t* table, float y) {
  float x = y < 0.0f ? 0.0f : (y > 1.0f ? 1.0f : y);      // NaN passes and gives index 0 below
  float k = x * static_cast<float>(kLinearSteps) + 0.5f;  // x >= 0: floor(k) rounds half up
  std::size_t i = k >= 1.0f ? static_cast<std::size_t>(k) : 0;
  return table[i > kLinearSteps ? kLinearSteps : i];
}

}  // namespace tolvik::image::srgb
