/*
 * Draws bitmaps by inverse mapping: each covered target pixel looks up its nearest source pixel,
 * so enlarging leaves no gaps. Views blend in list order into one buffer, each over what earlier
 * ones left. The target is not cleared first, so its existing content shows through.
 */
#include "image/composite.hpp"

#include <algorithm>
#include <cmath>

#include "image/numeric.hpp"
#include "lib/error.hpp"

namespace tolvik::image::composite {

namespace {

// Source index of the pixel whose centre is nearest to target pixel t's centre.
inline std::int64_t source_index(std::int64_t t, double dst, double scale, std::int64_t n) {
  // With dst 0 and scale 2, target pixel 3 gives 3.5 / 2 - 0.5 = 1.25, hence source pixel 1.
  const double s = std::round((static_cast<double>(t) - dst + 0.5) / scale - 0.5);
  // The covered range is rounded outwards, so edge pixels can miss the source: dst 0.6 at scale 1
  // sends t = 0 to -1, clamped to 0.
  return std::clamp<std::int64_t>(saturate<std::int64_t>(s), 0, n - 1);
}

}  // namespace

void composite_views_into(std::span<std::uint8_t> target, std::uint32_t width, std::uint32_t height,
                          const std::vector<View>& views) {
  if (target.size() < std::size_t(width) * height * 4) throw lib::ValueError("target buffer shorter than W * H * 4");
  const std::int64_t W = width, H = height;
  std::vector<std::int64_t> cols;
  for (const View& v : views) {
    const std::int64_t w = v.width, h = v.height;
    if (w == 0 || h == 0) continue;
    // Checked per view, so earlier views are already drawn when this throws.
    if (v.pixels.size() < std::size_t(w) * std::size_t(h) * 4)
      throw lib::ValueError("view pixels shorter than width * height * 4");
    const std::int64_t x0 = std::max<std::int64_t>(saturate<std::int64_t>(std::floor(v.dst_x)), 0);
    const std::int64_t x1 = std::min<std::int64_t>(
        std::max<std::int64_t>(saturate<std::int64_t>(std::ceil(v.dst_x + double(w) * v.scale_x)), 0), W);
    const std::int64_t y0 = std::max<std::int64_t>(saturate<std::int64_t>(std::floor(v.dst_y)), 0);
    const std::int64_t y1 = std::min<std::int64_t>(
        std::max<std::int64_t>(saturate<std::int64_t>(std::ceil(v.dst_y + double(h) * v.scale_y)), 0), H);
    if (x0 >= x1 || y0 >= y1) continue;
    cols.resize(static_cast<std::size_t>(x1 - x0));
    // Byte offsets, computed once and reused for every row.
    for (std::int64_t tx = x0; tx < x1; ++tx) cols[tx - x0] = source_index(tx, v.dst_x, v.scale_x, w) * 4;
    for (std::int64_t ty = y0; ty < y1; ++ty) {
      const std::uint8_t* src_row = v.pixels.data() + source_index(ty, v.dst_y, v.scale_y, h) * w * 4;
      std::uint8_t* dst = target.data() + (ty * W + x0) * 4;
      for (std::int64_t i = 0; i < x1 - x0; ++i, dst += 4) {
        const std::uint8_t* s = src_row + cols[i];
        const unsigned a = s[3];
        if (a == 0) continue;
        if (a == 255) {
          dst[0] = s[0], dst[1] = s[1], dst[2] = s[2], dst[3] = s[3];
          continue;
        }
        const unsigned inv = 255 - a;
        // Adding 127 rounds to nearest. Premultiplied channels never exceed a, so the sum stays
        // within a + inv = 255.
        for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint8_t>(s[c] + (dst[c] * inv + 127) / 255);
      }
    }
  }
}

}  // namespace tolvik::image::composite
