#pragma once
// Boundary loops of the foreground regions of a byte image (Moore-neighbour
// following), in pixel coordinates with y downward.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::trace {

// pixels: width * height bytes, row-major, non-zero = foreground. Outer
// boundaries run clockwise on screen and end with their start pixel repeated;
// the ring around each hole runs the other way. Loops of fewer than 3 points
// are dropped. A buffer shorter than width * height raises lib::ValueError.
std::vector<Polygon> find_external_contours(std::span<const std::uint8_t> pixels, std::size_t width,
                                            std::size_t height);

// The same loops, for callers that convert a large result themselves: each
// point is held as its index in the image framed by a one-pixel border, so
// pixel (x, y) is at (y + 1) * (width + 2) + x + 1.
struct PixelLoops {
  struct Loop {
    std::size_t first, count;  // a range of `at`
  };
  std::size_t stride = 0;  // width + 2
  std::vector<std::size_t> at;
  std::vector<Loop> loops;  // in the order of their start pixels
  std::size_t x(std::size_t i) const { return at[i] % stride - 1; }
  std::size_t y(std::size_t i) const { return at[i] / stride - 1; }
};
PixelLoops trace_pixel_loops(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height);

}  // namespace tolvik::geo::algo::trace
