#pragma once
// Xiaolin Wu's anti-aliased line over 4-byte pixels. The channels are blended
// independently, so any 4-byte channel order works; the preview encoders draw
// with the same two functions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvik::image::wu_line {

using Colour = std::array<std::uint8_t, 4>;

// Blends `colour` into pixel (floor(x), floor(y)) with `coverage`; pixels
// outside the image or the buffer are left alone.
void plot(std::span<std::uint8_t> buffer, std::size_t width, std::size_t height, const Colour& colour, double x,
          double y, double coverage);
void draw_line_aa(std::span<std::uint8_t> buffer, std::size_t width, std::size_t height, const Colour& colour,
                  double x0, double y0, double x1, double y1);

}  // namespace tolvik::image::wu_line
