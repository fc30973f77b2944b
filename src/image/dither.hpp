#pragma once
// Grayscale to binary (1 = burn) by ordered or error-diffusion dithering, and
// the removal of runs too short to burn.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvik::image::dither {

// `matrix` holds n * n thresholds (row-major); cell_size pixels share an entry.
void apply_bayer_dither(std::span<const std::uint8_t> gray, std::size_t width, std::size_t height,
                        std::span<const float> matrix, std::size_t n, bool invert, std::size_t cell_size,
                        std::span<std::uint8_t> out);
// Error diffusion in linear light.
void apply_floyd_steinberg_dither(std::span<const std::uint8_t> gray, std::size_t width, std::size_t height,
                                  bool invert, std::span<std::uint8_t> out);
// Runs of 1 shorter than min_run_length, row by row, become 0.
void apply_minimum_run_length(std::span<std::uint8_t> binary, std::size_t width, std::size_t height,
                              std::size_t min_run_length);

}  // namespace tolvik::image::dither
