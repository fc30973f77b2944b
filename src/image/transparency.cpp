/*
 * Zeroes the alpha byte of pixels that match a test and leaves their colour bytes alone. Both
 * public functions only supply the test; the shared template checks the buffer against the
 * dimensions and stride, then walks the pixels.
 */
#include "image/transparency.hpp"

#include "image/convert.hpp"

namespace tolvik::image::transparency {

namespace {

template <class Clear>
void clear_alpha_where(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height, std::size_t stride,
                       Clear clear) {
  // An image without pixels returns before the buffer check, whatever the span or stride.
  if (width == 0 || height == 0) return;
  convert::require_pixel_buffer(pixels.size(), width, height, stride);
  convert::for_each_pixel(pixels.data(), width, height, stride, [&clear](std::uint8_t* px, std::size_t) {
    if (clear(px)) px[3] = 0;
  });
}

}  // namespace

void make_transparent_by_brightness(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height,
                                    std::size_t stride, std::uint8_t threshold) {
  clear_alpha_where(pixels, width, height, stride, [threshold](const std::uint8_t* px) {
    // The weights sum to 256, so white gives exactly 255, and threshold 0 clears every pixel.
    return ((77u * px[2] + 150u * px[1] + 29u * px[0]) >> 8) >= threshold;
  });
}

void make_transparent_except_color(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height,
                                   std::size_t stride, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  clear_alpha_where(pixels, width, height, stride,
                    [=](const std::uint8_t* px) { return px[0] != b || px[1] != g || px[2] != r; });
}

}  // namespace tolvik::image::transparency
