#pragma once
// A small preview renderer: millimetre Geometry (y up) into an RGBA image (y down).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geo/geometry.hpp"
#include "image/wu_line.hpp"

namespace tolvik::image::render {

// Largest side of a rendered image, in pixels.
inline constexpr std::size_t kMaxSide = 32768;

// Most straight pieces one Bezier stroke is drawn with; only curves far
// larger than any image reach it.
inline constexpr std::uint64_t kMaxCurveSegments = std::uint64_t(1) << 20;

struct RenderOptions {
  double dpi = 96.0;
  wu_line::Colour background{255, 255, 255, 255};
  wu_line::Colour fill{208, 208, 208, 255};
  wu_line::Colour stroke{0, 0, 0, 255};
};

struct RenderedImage {
  std::vector<std::uint8_t> pixels;  // R, G, B, A per pixel, rows from the top
  std::size_t height = 0;
  std::size_t width = 0;
};

// strokes as anti-aliased wire frames over fills as even-odd filled polygons.
// A side above kMaxSide throws lib::ValueError.
RenderedImage geometry_to_image(const geo::Geometry& strokes, const geo::Geometry& fills, double width_mm,
                                double height_mm, const RenderOptions& options);

}  // namespace tolvik::image::render
