#pragma once
// Premultiplied ARGB32 bitmaps placed, scaled (nearest neighbour) and blended
// "over" a target canvas.
#include <cstdint>
#include <span>
#include <vector>

namespace tolvik::image::composite {

struct View {
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, row-major
  double dst_x = 0.0;
  double dst_y = 0.0;
  double scale_x = 1.0;
  double scale_y = 1.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Views in order, later over earlier; target holds W * H * 4 bytes.
void composite_views_into(std::span<std::uint8_t> target, std::uint32_t width, std::uint32_t height,
                          const std::vector<View>& views);

}  // namespace tolvik::image::composite
