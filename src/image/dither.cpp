#include "image/dither.hpp"

#include <string>
#include <vector>

#include "image/srgb.hpp"
#include "lib/error.hpp"

namespace tolvik::image::dither {

namespace {

void require_size(std::size_t len, std::size_t width, std::size_t height, const char* what) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || len < n)
    throw lib::ValueError(std::string(what) + " buffer shorter than width * height");
}

}  // namespace

void apply_bayer_dither(std::span<const std::uint8_t> gray, std::size_t width, std::size_t height,
                        std::span<const float> matrix, std::size_t n, bool invert, std::size_t cell_size,
                        std::span<std::uint8_t> out) {
  if (width == 0 || height == 0) return;
  require_size(gray.size(), width, height, "gray");
  require_size(out.size(), width, height, "output");
  if (cell_size == 0) throw lib::ValueError("cell_size must be positive");
  if (n == 0) throw lib::ValueError("bayer_matrix must not be empty");
  std::size_t nn = 0;
  if (__builtin_mul_overflow(n, n, &nn) || matrix.size() < nn)
    throw lib::ValueError("bayer_matrix holds fewer than n * n values");
  const float scale = 255.0f / static_cast<float>(nn);
  // The matrix column of every x, found once: a division per pixel cost more
  // than the comparison itself. The thresholds change only with the matrix row.
  std::vector<std::size_t> col(width);
  for (std::size_t x = 0, c = 0, k = 0; x < width; ++x) {
    col[x] = c;
    if (++k == cell_size) k = 0, c = c + 1 == n ? 0 : c + 1;
  }
  std::vector<float> row_t(width);
  std::size_t last_r = n;
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t r = (y / cell_size) % n;
    if (r != last_r) {
      const float* mrow = matrix.data() + r * n;
      for (std::size_t x = 0; x < width; ++x) row_t[x] = mrow[col[x]] * scale;
      last_r = r;
    }
    const std::uint8_t* g = gray.data() + y * width;
    std::uint8_t* o = out.data() + y * width;
    if (invert)
      for (std::size_t x = 0; x < width; ++x) o[x] = static_cast<float>(g[x]) > row_t[x];
    else
      for (std::size_t x = 0; x < width; ++x) o[x] = static_cast<float>(g[x]) <= row_t[x];
  }
}

void apply_floyd_steinberg_dither(std::span<const std::uint8_t> gray, std::size_t width, std::size_t height,
                                  bool invert, std::span<std::uint8_t> out) {
  if (width == 0 || height == 0) return;
  require_size(gray.size(), width, height, "gray");
  require_size(out.size(), width, height, "output");
  const float* lin = srgb::srgb_to_linear_table();
  // Two rows of linear light: the one being quantised and the one below,
  // which receives its shares in the same order as a whole working image would.
  std::vector<float> cur(width), next(width);
  for (std::size_t x = 0; x < width; ++x) cur[x] = lin[gray[x]];
  const std::uint8_t dark = invert ? 0 : 1, light = 1 - dark;
  // err * (k / 16) rounds as (err * k) * 0.0625 does: 1/16 is a power of two.
  constexpr float kRight = 7.0f / 16, kBelowLeft = 3.0f / 16, kBelow = 5.0f / 16, kBelowRight = 1.0f / 16;
  for (std::size_t y = 0; y < height; ++y) {
    const bool last_row = y + 1 == height;
    std::uint8_t* o = out.data() + y * width;
    const float* c = cur.data();
    // The right neighbour's value is carried in a register: its row-above
    // shares are already in c, and the right share is the last it receives.
    float old = c[0];
    if (last_row) {
      for (std::size_t x = 0; x < width; ++x) {
        const bool is_light = !(old < 0.5f);
        const float err = is_light ? old - 1.0f : old;
        o[x] = is_light ? light : dark;
        if (x + 1 < width) old = c[x + 1] + err * kRight;
      }
      break;
    }
    const std::uint8_t* g = gray.data() + (y + 1) * width;
    float* b = next.data();
    // The two pixels below that are still receiving shares, also in
    // registers, each summed in the order a whole working image would see:
    // below-right of x - 1, below of x, then below-left of x + 1.
    float below_prev = 0.0f, below_here = lin[g[0]];
    for (std::size_t x = 0; x < width; ++x) {
      const bool is_light = !(old < 0.5f);
      const float err = is_light ? old - 1.0f : old;
      o[x] = is_light ? light : dark;
      if (x > 0) b[x - 1] = below_prev + err * kBelowLeft;
      below_prev = below_here + err * kBelow;
      if (x + 1 < width) {
        below_here = lin[g[x + 1]] + err * kBelowRight;
        old = c[x + 1] + err * kRight;
      }
    }
    b[width - 1] = below_prev;
    std::swap(cur, next);
  }
}

void apply_minimum_run_length(std::span<std::uint8_t> binary, std::size_t width, std::size_t height,
                              std::size_t min_run_length) {
  if (width == 0 || min_run_length <= 1) return;
  require_size(binary.size(), width, height, "binary");
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = binary.data() + y * width;
    std::size_t x = 0;
    while (x < width) {
      if (row[x] != 1) {
        ++x;
        continue;
      }
      std::size_t end = x;
      while (end < width && row[end] == 1) ++end;
      if (end - x < min_run_length)
        for (std::size_t k = x; k < end; ++k) row[k] = 0;
      x = end;
    }
  }
}

}  // namespace tolvik::image::dither
