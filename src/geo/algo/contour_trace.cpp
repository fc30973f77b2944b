#include "geo/algo/contour_trace.hpp"

#include <limits>

#include "lib/error.hpp"

namespace tolvik::geo::algo::trace {

namespace {

// Clockwise on screen (y downward), starting east.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// Search order relative to the current direction.
constexpr int kOrder[8] = {6, 7, 0, 1, 2, 3, 4, 5};

}  // namespace

std::vector<Polygon> find_external_contours(std::span<const std::uint8_t> pixels, std::size_t width,
                                            std::size_t height) {
  std::vector<Polygon> contours;
  if (width == 0 || height == 0) return contours;
  if (height > std::numeric_limits<std::size_t>::max() / width || pixels.size() < width * height)
    throw lib::ValueError("image buffer holds fewer than width * height bytes");
  const std::size_t max_steps = 2 * width * height;
  const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height);
  auto foreground = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < w && y < h && pixels[static_cast<std::size_t>(y * w + x)] != 0;
  };
  std::vector<std::uint8_t> visited(width * height, 0);

  for (std::int64_t sy = 0; sy < h; ++sy) {
    for (std::int64_t sx = 0; sx < w; ++sx) {
      const std::size_t si = static_cast<std::size_t>(sy * w + sx);
      if (pixels[si] == 0 || visited[si] || (sx > 0 && pixels[si - 1] != 0)) continue;
      Polygon contour{{static_cast<double>(sx), static_cast<double>(sy)}};
      std::int64_t cx = sx, cy = sy;
      int dir = 7;
      // A boundary may pass its start pixel more than once (a stroke hanging
      // from it, two lobes joined there): the loop is closed only when the walk
      // would leave the start pixel by its first step again.
      int first = -1;
      while (true) {
        int taken = -1;
        for (int o : kOrder) {
          const int k = (dir + o) % 8;
          if (foreground(cx + kDx[k], cy + kDy[k])) {
            taken = k;
            break;
          }
        }
        if (taken < 0) break;
        if (first < 0)
          first = taken;
        else if (cx == sx && cy == sy && taken == first)
          break;
        dir = taken;
        cx += kDx[taken];
        cy += kDy[taken];
        visited[static_cast<std::size_t>(cy * w + cx)] = 1;
        contour.push_back({static_cast<double>(cx), static_cast<double>(cy)});
        if (contour.size() - 1 >= max_steps) break;
      }
      if (contour.size() > 2) contours.push_back(std::move(contour));
    }
  }
  return contours;
}

}  // namespace tolvik::geo::algo::trace
