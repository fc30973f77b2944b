#include "ops/convert/view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <sys/mman.h>

#include "image/wu_line.hpp"
#include "lib/error.hpp"
#include "ops/convert/texture.hpp"

namespace tolvik::ops::convert {

namespace {

inline constexpr double kDegenerateMm = 1e-9;

std::uint8_t trunc_u8(double v) {
  if (!(v > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(v, 255.0));
}

// The texture, like the bitmap, is indexed by a signed 32-bit texel count.
void require_addressable(std::uint64_t pixels) {
  if (pixels > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw lib::TolvikError(lib::ErrorKind::InternalError, "capacity overflow");
}

bool has_scan_lines(const container::Ops& ops) {
  return std::any_of(ops.cmds().begin(), ops.cmds().end(),
                     [](const OpNode& n) { return std::holds_alternative<cmd::ScanLine>(n.category); });
}

// Millimetres to continuous pixel coordinates. An axis whose extent is below
// 1e-9 mm has no finite scale: its points all map to the middle of the bitmap.
struct Mapping {
  double min_x, max_y, sx, sy, mid_x, mid_y;
  bool flat_x, flat_y;
  double px(double x) const { return flat_x ? mid_x : (x - min_x) * sx; }
  double py(double y) const { return flat_y ? mid_y : (max_y - y) * sy; }
};

Mapping mapping(const std::array<double, 4>& bbox, std::size_t width, std::size_t height, double sx, double sy) {
  const double size_x = std::max(bbox[2] - bbox[0], 0.0), size_y = std::max(bbox[3] - bbox[1], 0.0);
  return {bbox[0],
          bbox[3],
          sx,
          sy,
          static_cast<double>(width) / 2.0,
          static_cast<double>(height) / 2.0,
          !(size_x >= kDegenerateMm) && !std::isnan(size_x),
          !(size_y >= kDegenerateMm) && !std::isnan(size_y)};
}

// The line drawer centres pixel c on the integer c, whereas the bitmap's pixel
// c spans [c, c + 1): the stroke goes in half a pixel up and left so that it
// lands where the mapping puts it. Millimetres written in decimal miss a pixel
// centre by rounding noise (the vertices are 32-bit floats), which would cost
// a line through the centres its full coverage: ends within 1e-3 px snap onto
// the centre. A zero-length stroke is one pixel found by flooring, which
// already follows the bitmap's convention.
double to_drawer(double v) {
  const double c = v - 0.5, r = std::round(c);
  return std::abs(c - r) < 1e-3 ? r : c;
}

void stroke(std::span<std::uint8_t> bitmap, std::size_t width, std::size_t height, const Colour& colour, double x0,
            double y0, double x1, double y1) {
  if (std::abs(x0 - x1) < 1e-9 && std::abs(y0 - y1) < 1e-9)
    image::wu_line::draw_line_aa(bitmap, width, height, colour, x0, y0, x1, y1);
  else
    image::wu_line::draw_line_aa(bitmap, width, height, colour, to_drawer(x0), to_drawer(y0), to_drawer(x1),
                                 to_drawer(y1));
}

void draw_segments(std::span<std::uint8_t> bitmap, std::size_t width, std::size_t height, const Mapping& m,
                   const std::vector<float>& positions, const Colour& colour) {
  for (std::size_t k = 0; k + 6 <= positions.size(); k += 6)
    stroke(bitmap, width, height, colour, m.px(positions[k]), m.py(positions[k + 1]), m.px(positions[k + 3]),
           m.py(positions[k + 4]));
}

void draw_all(const container::Ops& ops, const VertexArrays& va, const ViewSpec& spec, std::span<std::uint8_t> bitmap,
              std::size_t width, std::size_t height, const std::array<double, 4>& bbox, double sx, double sy) {
  const Mapping m = mapping(bbox, width, height, sx, sy);
  if (has_scan_lines(ops))
    draw_texture(ops, bitmap, width, height, spec.engrave_lut, bbox[0], bbox[1], m.flat_x ? 0.0 : sx,
                 m.flat_y ? 0.0 : sy);
  if (spec.show_travel_moves) {
    draw_segments(bitmap, width, height, m, va.travel_positions, spec.travel_color);
    draw_segments(bitmap, width, height, m, va.zero_power_positions, spec.zero_power_color);
  }
  ColourLut lifted;
  for (std::size_t i = 0; i < 256; ++i) lifted[i] = lift_half_alpha(spec.cut_lut[i]);
  const std::vector<float>& pos = va.cut_positions;
  const std::vector<float>& col = va.cut_colors;
  for (std::size_t p = 0, c = 0; p + 6 <= pos.size() && c + 8 <= col.size(); p += 6, c += 8) {
    const Colour& colour = lifted[trunc_u8(static_cast<double>(col[c]) * 255.0)];
    stroke(bitmap, width, height, colour, m.px(pos[p]), m.py(pos[p + 1]), m.px(pos[p + 3]), m.py(pos[p + 4]));
  }
}

// A stroke crosses a row of the bitmap per pixel; on small pages nearly every
// one of those is a TLB miss. Asked before the bitmap is first written, the
// kernel backs it with huge pages where it can; a refusal changes nothing.
void advise_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kPage = 4096;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data, (void)bytes;
#endif
}

std::uint64_t side_px(double ppm, double size) {
  const double v = std::round(ppm * size);
  if (std::isnan(v) || v < 1.0) return 1;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::uint64_t>(v);
}

}  // namespace

Colour lift_half_alpha(const Colour& c) {
  const double a = c[3];
  const double lifted = std::min(255.0, 127.5 + a / 2.0);
  const double f = a == 0.0 ? 0.0 : lifted / a;
  return {trunc_u8(f * c[0]), trunc_u8(f * c[1]), trunc_u8(f * c[2]), trunc_u8(lifted)};
}

void draw_texture(const container::Ops& ops, std::span<std::uint8_t> bitmap, std::size_t width, std::size_t height,
                  const ColourLut& engrave_lut, double min_x, double min_y, double scale_x, double scale_y) {
  require_addressable(std::uint64_t{width} * height);
  ColourLut table;
  for (std::size_t i = 0; i < 256; ++i) table[i] = lift_half_alpha(engrave_lut[i]);
  const std::vector<std::uint8_t> tex =
      to_texture(ops, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 0, {scale_x, scale_y},
                 {min_x, min_y});
  const std::size_t n = std::min(tex.size(), bitmap.size() / 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t v = tex[i];
    if (v == 0) continue;
    const Colour& t = table[v];
    const double keep = 1.0 - t[3] / 255.0;
    std::uint8_t* p = bitmap.data() + 4 * i;
    for (int ch = 0; ch < 4; ++ch) p[ch] = trunc_u8(t[ch] + p[ch] * keep);
  }
}

std::optional<RenderResult> render_ops(const container::Ops& ops, const ViewSpec& spec) {
  return render_vertex_arrays(ops, to_vertex_arrays(ops), spec);
}

std::optional<RenderResult> render_vertex_arrays(const container::Ops& ops, const VertexArrays& arrays,
                                                 const ViewSpec& spec) {
  const auto& bb = spec.render_bbox;
  const double size_x = std::max(bb[2] - bb[0], 0.0), size_y = std::max(bb[3] - bb[1], 0.0);
  if (size_x < kDegenerateMm && size_y < kDegenerateMm) return std::nullopt;
  std::uint64_t w = side_px(spec.pixels_per_mm.first, size_x);
  std::uint64_t h = side_px(spec.pixels_per_mm.second, size_y);
  w = std::min<std::uint64_t>(w, spec.max_dimension_px);
  h = std::min<std::uint64_t>(h, spec.max_dimension_px);
  // Both sides are at most 2^32 - 1 now, so the product fits.
  if (w * h > spec.max_total_pixels) {
    const double s =
        std::sqrt(static_cast<double>(spec.max_total_pixels) / (static_cast<double>(w) * static_cast<double>(h)));
    w = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(w) * s));
    h = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(h) * s));
  }
  if (w == 0 || h == 0) return std::nullopt;
  require_addressable(w * h);
  RenderResult r;
  r.pixels.reserve(static_cast<std::size_t>(w * h * 4));
  advise_huge_pages(r.pixels.data(), r.pixels.capacity());
  r.pixels.assign(static_cast<std::size_t>(w * h * 4), 0);
  r.width_px = w, r.height_px = h;
  r.bbox_mm = bb;
  r.effective_ppm = {static_cast<double>(w) / size_x, static_cast<double>(h) / size_y};
  draw_all(ops, arrays, spec, r.pixels, w, h, bb, r.effective_ppm.first, r.effective_ppm.second);
  return r;
}

bool render_ops_into(const container::Ops& ops, const ViewSpec& spec, std::span<std::uint8_t> bitmap,
                     std::size_t width, std::size_t height, const std::array<double, 4>& view_bbox) {
  const double size_x = std::max(view_bbox[2] - view_bbox[0], 0.0);
  const double size_y = std::max(view_bbox[3] - view_bbox[1], 0.0);
  if (size_x < kDegenerateMm || size_y < kDegenerateMm) return false;
  require_addressable(std::uint64_t{width} * height);
  const VertexArrays va = to_vertex_arrays(ops);
  draw_all(ops, va, spec, bitmap, width, height, view_bbox, static_cast<double>(width) / size_x,
           static_cast<double>(height) / size_y);
  return true;
}

}  // namespace tolvik::ops::convert
