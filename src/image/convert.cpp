#include "image/convert.hpp"

#include <string>

#include "image/numeric.hpp"
#include "image/srgb.hpp"
#include "lib/error.hpp"

namespace tolvik::image::convert {

namespace {

constexpr float kR = 0.2989f, kG = 0.587f, kB = 0.114f;

inline float luminance(const float* lin, const std::uint8_t* px) {
  return (kR * lin[px[2]] + kG * lin[px[1]]) + kB * lin[px[0]];
}

// A premultiplied channel over its alpha, saturated at 255: a channel larger
// than its alpha allows, or any colour of a transparent pixel, gives 255.
inline int unpremultiply(std::uint8_t c, float d) {
  const float u = static_cast<float>(c) / d;
  return u > 255.0f ? 255 : static_cast<int>(u);
}

inline float alpha_divisor(float a) { return a > 0.000001f ? a : 0.000001f; }

void require_output(std::size_t len, std::size_t width, std::size_t height) {
  if (len < width * height) throw lib::ValueError("output buffer shorter than width * height");
}

}  // namespace

void require_pixel_buffer(std::size_t len, std::size_t width, std::size_t height, std::size_t stride,
                          bool skip_last_alpha) {
  if (width == 0 || height == 0) return;
  std::size_t rows = 0, need = 0;
  bool overflow = __builtin_mul_overflow(height - 1, stride, &rows) || __builtin_mul_overflow(rows, 4, &rows) ||
                  __builtin_mul_overflow(width, 4, &need) || __builtin_add_overflow(rows, need, &need);
  if (!overflow && skip_last_alpha) need -= 1;
  if (overflow || len < need)
    throw lib::ValueError("rgba buffer of " + std::to_string(len) +
                          " bytes is shorter than width, height and stride require" +
                          (overflow ? std::string() : " (" + std::to_string(need) + " bytes)"));
  // A stride below the width lets a short buffer stand for many rows; the
  // outputs of width * height elements stay within what the buffer could hold
  // or a fixed cap, whichever is larger.
  std::size_t count = 0;
  if (__builtin_mul_overflow(width, height, &count) || (count > len / 4 && count > kMaxPixels))
    throw lib::ValueError("width * height exceeds the limit of " + std::to_string(kMaxPixels) + " pixels");
}

void rgba_to_grayscale(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height, std::size_t stride,
                       std::span<std::uint8_t> gray, std::span<float> alpha) {
  if (width == 0 || height == 0) return;
  require_pixel_buffer(pixels.size(), width, height, stride);
  require_output(gray.size(), width, height);
  require_output(alpha.size(), width, height);
  const float* lin = srgb::srgb_to_linear_table();
  const std::uint8_t* enc = srgb::linear_to_srgb_table();
  for_each_pixel(pixels.data(), width, height, stride, [&](const std::uint8_t* px, std::size_t o) {
    const float a = static_cast<float>(px[3]) / 255.0f;
    const float d = alpha_divisor(a);
    float l[3];
    for (int c = 0; c < 3; ++c) l[c] = 1.0f - (1.0f - lin[unpremultiply(px[c], d)]) * a;
    gray[o] = srgb::encode(enc, (kR * l[2] + kG * l[1]) + kB * l[0]);
    alpha[o] = a;
  });
}

void rgba_to_grayscale_inplace(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height,
                               std::size_t stride) {
  if (width == 0 || height == 0) return;
  require_pixel_buffer(pixels.size(), width, height, stride, true);
  const float* lin = srgb::srgb_to_linear_table();
  const std::uint8_t* enc = srgb::linear_to_srgb_table();
  for_each_pixel(pixels.data(), width, height, stride,
                 [&](std::uint8_t* px, std::size_t) { px[0] = px[1] = px[2] = srgb::encode(enc, luminance(lin, px)); });
}

void rgba_to_binary(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height, std::size_t stride,
                    std::uint8_t threshold, bool invert, std::span<std::uint8_t> out) {
  if (width == 0 || height == 0) return;
  require_pixel_buffer(pixels.size(), width, height, stride);
  require_output(out.size(), width, height);
  const float* lin = srgb::srgb_to_linear_table();
  const std::uint8_t* enc = srgb::linear_to_srgb_table();
  // A pixel is judged by its own colour: the stored channels are premultiplied,
  // so without undoing that the faint edge of a light shape on a transparent
  // ground would read as dark.
  for_each_pixel(pixels.data(), width, height, stride, [&](const std::uint8_t* px, std::size_t o) {
    if (px[3] == 0) {
      out[o] = 0;
      return;
    }
    std::uint8_t colour[3] = {px[0], px[1], px[2]};
    if (px[3] != 255) {
      const float d = alpha_divisor(static_cast<float>(px[3]) / 255.0f);
      for (int c = 0; c < 3; ++c) colour[c] = static_cast<std::uint8_t>(unpremultiply(px[c], d));
    }
    const std::uint8_t g = srgb::encode(enc, luminance(lin, colour));
    out[o] = invert ? g > threshold : g < threshold;
  });
}

}  // namespace tolvik::image::convert
