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

// The same loops as pixel columns and rows in one buffer, for callers that
// convert a large result themselves.
struct PixelLoops {
  struct Loop {
    std::size_t first, count;  // points first .. first + count - 1
  };
  std::vector<std::size_t> xy;  // x, y of each point
  std::vector<Loop> loops;      // in the order of their start pixels
};
PixelLoops trace_pixel_loops(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height);

}  // namespace tolvik::geo::algo::trace
