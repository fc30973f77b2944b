#pragma once
// Tonal levels of 8-bit grayscale images.
#include <cstdint>
#include <span>
#include <utility>

namespace tolvik::image::grayscale {

// (black_point, white_point) with `clip_percent` percent of the pixels clipped at each end.
std::pair<std::uint8_t, std::uint8_t> compute_auto_levels(std::span<const std::uint8_t> gray, float clip_percent);
// Stretches [black, white] to [0, 255]; black must be below white (lib::ValueError otherwise).
void normalize_grayscale(std::span<const std::uint8_t> gray, std::uint8_t black, std::uint8_t white,
                         std::span<std::uint8_t> out);

}  // namespace tolvik::image::grayscale
