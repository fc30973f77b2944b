#pragma once
// Background knock-out: clears the alpha byte of BGRA pixels (row stride in pixels).
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvik::image::transparency {

// Alpha 0 where (77 R + 150 G + 29 B) >> 8 is at least `threshold`.
void make_transparent_by_brightness(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height,
                                    std::size_t stride, std::uint8_t threshold);
// Alpha 0 wherever the stored colour is not exactly (r, g, b).
void make_transparent_except_color(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height,
                                   std::size_t stride, std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace tolvik::image::transparency
