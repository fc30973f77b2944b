/*
 * Finds the black and white points of an 8-bit image from its histogram and stretches the grey
 * levels between them through a lookup table.
 */
#include "image/grayscale.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "image/numeric.hpp"
#include "lib/error.hpp"

namespace tolvik::image::grayscale {

std::pair<std::uint8_t, std::uint8_t> compute_auto_levels(std::span<const std::uint8_t> gray, float clip) {
  if (gray.empty()) return {0, 255};
  std::uint64_t hist[256] = {};
  for (std::uint8_t v : gray) ++hist[v];
  const float n = static_cast<float>(gray.size());
  const std::uint64_t low = saturate<std::uint64_t>(std::ceil(clip * n / 100.0f));
  // With 1000 pixels and a clip of 2, low is 20 and high is 980, so 20 pixels are passed from each
  // end.
  const std::uint64_t high = saturate<std::uint64_t>(std::floor((100.0f - clip) * n / 100.0f));

  int black = 0;
  std::uint64_t run = 0;
  for (int i = 0; i < 256; ++i) {
    run += hist[i];
    if (run >= low) {
      // The cap at 253 leaves room for white at black + 2 without passing 255, so the pair
      // satisfies normalize_grayscale.
      black = std::min(i, 253);
      break;
    }
  }
  int white = 255;
  const std::uint64_t total = saturate<std::uint64_t>(n);
  // A negative clip can put high above total, and the unsigned subtraction would wrap; white then
  // stays 255.
  if (high <= total) {
    const std::uint64_t top = total - high;
    run = 0;
    for (int i = 255; i >= 0; --i) {
      run += hist[i];
      if (run >= top) {
        white = i;
        break;
      }
    }
  }
  white = std::max(white, black + 2);
  return {static_cast<std::uint8_t>(black), static_cast<std::uint8_t>(white)};
}

void normalize_grayscale(std::span<const std::uint8_t> gray, std::uint8_t black, std::uint8_t white,
                         std::span<std::uint8_t> out) {
  if (black >= white) throw lib::ValueError("black_point must be less than white_point");
  const float range = static_cast<float>(white - black);
  std::uint8_t lut[256];
  for (int v = 0; v < 256; ++v) {
    const int c = std::clamp(v, int(black), int(white));
    // With black 50 and white 200, level 125 gives 75 / 150 * 255 = 127.5, stored as 128.
    lut[v] = round_u8(static_cast<float>(c - black) / range * 255.0f);
  }
  const std::size_t n = std::min(gray.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = lut[gray[i]];
}

}  // namespace tolvik::image::grayscale
