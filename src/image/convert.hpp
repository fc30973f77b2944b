#pragma once
// Host BGRA buffers (premultiplied ARGB32 in little-endian memory, row stride
// counted in pixels) to grayscale and binary images, luminance in linear light.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvik::image::convert {

// Bytes a buffer must hold for width x height pixels at `stride`; throws
// lib::ValueError when the buffer is shorter (or the size overflows).
// `skip_last_alpha`: the in-place conversion never touches the last alpha byte.
void require_pixel_buffer(std::size_t len, std::size_t width, std::size_t height, std::size_t stride,
                          bool skip_last_alpha = false);

// Calls f(pixel, i) for each pixel in row order, i counting from 0; the bytes
// between width and stride are skipped. The buffer is checked beforehand.
template <class Byte, class F>
void for_each_pixel(Byte* data, std::size_t width, std::size_t height, std::size_t stride, F f) {
  std::size_t i = 0;
  for (std::size_t y = 0; y < height; ++y) {
    Byte* row = data + y * stride * 4;
    for (std::size_t x = 0; x < width; ++x, ++i) f(row + x * 4, i);
  }
}

// gray and alpha hold width * height each.
void rgba_to_grayscale(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height, std::size_t stride,
                       std::span<std::uint8_t> gray, std::span<float> alpha);
void rgba_to_grayscale_inplace(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height,
                               std::size_t stride);
void rgba_to_binary(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height, std::size_t stride,
                    std::uint8_t threshold, bool invert, std::span<std::uint8_t> out);

}  // namespace tolvik::image::convert
