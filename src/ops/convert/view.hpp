#pragma once
// Preview bitmaps: premultiplied ARGB32 (bytes B, G, R, A), rows top down.
// Scan lines are composited from the power texture, strokes drawn as
// anti-aliased lines.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ops/container/ops.hpp"
#include "ops/convert/vertex_arrays.hpp"

namespace tolvik::ops::convert {

using Colour = std::array<std::uint8_t, 4>;  // B, G, R, A, premultiplied
using ColourLut = std::array<Colour, 256>;

struct ViewSpec {
  std::pair<double, double> pixels_per_mm{1.0, 1.0};
  std::array<double, 4> render_bbox{};  // min_x, min_y, max_x, max_y (mm)
  std::uint64_t max_total_pixels = 67'108'864;
  ColourLut cut_lut{};
  ColourLut engrave_lut{};
  std::uint32_t max_dimension_px = 8192;
  Colour cut_color{};
  Colour travel_color{};
  Colour zero_power_color{};
  bool show_travel_moves = true;
};

struct RenderResult {
  std::vector<std::uint8_t> pixels;  // height_px x width_px x 4
  std::uint64_t width_px = 0;
  std::uint64_t height_px = 0;
  std::array<double, 4> bbox_mm{};
  std::pair<double, double> effective_ppm{};
};

// No result for a bbox below 1e-9 mm on both axes or a size of 0; a bitmap
// too large to address is refused (the InternalError TolvikError).
std::optional<RenderResult> render_ops(const container::Ops& ops, const ViewSpec& spec);
std::optional<RenderResult> render_vertex_arrays(const container::Ops& ops, const VertexArrays& arrays,
                                                 const ViewSpec& spec);
// Draws over `bitmap` (width x height pixels covering `view_bbox`); false,
// drawing nothing, when the view bbox is below 1e-9 mm on either axis.
bool render_ops_into(const container::Ops& ops, const ViewSpec& spec, std::span<std::uint8_t> bitmap,
                     std::size_t width, std::size_t height, const std::array<double, 4>& view_bbox);
// Composites the scan lines through the lifted engrave LUT, source-over.
void draw_texture(const container::Ops& ops, std::span<std::uint8_t> bitmap, std::size_t width, std::size_t height,
                  const ColourLut& engrave_lut, double min_x, double min_y, double scale_x, double scale_y);

// A LUT entry raised to at least half alpha, re-premultiplied.
Colour lift_half_alpha(const Colour& c);

}  // namespace tolvik::ops::convert
