/*
 * Converts between sRGB bytes and linear floats by table lookup, so the power curve is evaluated
 * only while a table is filled. Each table has its own once-flag, so concurrent first callers wait
 * for one build and using one direction does not build the other. The span converters fetch the
 * table pointer once before their loop, which keeps the once-check out of the per-element work.
 */
#include "image/srgb.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "image/numeric.hpp"

namespace tolvik::image::srgb {

namespace {

float g_to_linear[256];
std::uint8_t g_to_srgb[kLinearSteps + 1];
std::once_flag g_to_linear_once, g_to_srgb_once;

}  // namespace

void build_srgb_to_linear_lut(float* out) {
  for (int i = 0; i < 256; ++i) {
    const float s = static_cast<float>(i) / 255.0f;
    // Dark codes take the straight segment: code 10 is 0.0392 and gives about 0.00304, while code
    // 11 is 0.0431 and takes the power branch.
    out[i] = s > 0.04045f ? std::pow((s + 0.055f) / 1.055f, 2.4f) : s / 12.92f;
  }
}

void build_linear_to_srgb_lut(std::uint8_t* out) {
  const float step = 1.0f / static_cast<float>(kLinearSteps);
  for (std::size_t i = 0; i < kLinearSteps; ++i) {
    const float l = static_cast<float>(i) * step;
    const float v = l > 0.0031308f ? 1.055f * std::pow(l, 0.41666666f) - 0.055f : l * 12.92f;
    out[i] = round_u8(v * 255.0f);
  }
  // The loop stops one short of the extra last entry, which full-scale input reaches.
  out[kLinearSteps] = 255;
}

const float* srgb_to_linear_table() {
  std::call_once(g_to_linear_once, [] { build_srgb_to_linear_lut(g_to_linear); });
  return g_to_linear;
}

const std::uint8_t* linear_to_srgb_table() {
  std::call_once(g_to_srgb_once, [] { build_linear_to_srgb_lut(g_to_srgb); });
  return g_to_srgb;
}

void srgb_to_linear(std::span<const std::uint8_t> in, std::span<float> out) {
  const float* t = srgb_to_linear_table();
  const std::size_t n = std::min(in.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = t[in[i]];
}

void linear_to_srgb(std::span<const float> in, std::span<std::uint8_t> out) {
  const std::uint8_t* t = linear_to_srgb_table();
  const std::size_t n = std::min(in.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = encode(t, in[i]);
}

void linear_to_srgb_dithered(std::span<const float> in, std::span<std::uint8_t> out, std::span<const float> noise) {
  const std::uint8_t* t = linear_to_srgb_table();
  const std::size_t n = std::min({in.size(), out.size(), noise.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const float x = std::clamp(in[i], 0.0f, 1.0f);
    // Noise is counted in table steps, not output codes, and can push the index past either end,
    // hence the second clamp after rounding.
    const float y = x * static_cast<float>(kLinearSteps) + noise[i];
    std::int32_t k = round_saturate<std::int32_t>(y);
    k = std::clamp<std::int32_t>(k, 0, static_cast<std::int32_t>(kLinearSteps));
    out[i] = t[k];
  }
}

}  // namespace tolvik::image::srgb
