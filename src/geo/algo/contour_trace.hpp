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
// loops of fewer than 3 points are dropped. A buffer shorter than
// width * height raises lib::ValueError.
std::vector<Polygon> find_external_contours(std::span<const std::uint8_t> pixels, std::size_t width,
                                            std::size_t height);

}  // namespace tolvik::geo::algo::trace
