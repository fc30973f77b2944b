#include "ops/convert/texture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>

#include "lib/error.hpp"

namespace tolvik::ops::convert {

namespace {

// Round half away from zero, NaN to 0, clamped to the signed 32-bit range.
std::int64_t round_px(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(r);
}

struct Texture {
  std::vector<std::uint8_t>& t;
  std::int64_t w, h, r;

  // Max-merges v over rows [y0, y1] and columns [x0, x1], clipped.
  void fill(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, std::uint8_t v) {
    x0 = std::max<std::int64_t>(x0, 0), x1 = std::min(x1, w - 1);
    y0 = std::max<std::int64_t>(y0, 0), y1 = std::min(y1, h - 1);
    for (std::int64_t y = y0; y <= y1; ++y)
      for (std::int64_t x = x0; x <= x1; ++x) {
        std::uint8_t& texel = t[static_cast<std::size_t>(y * w + x)];
        if (v > texel) texel = v;
      }
  }
  void stamp(std::int64_t cx, std::int64_t cy, std::uint8_t v) { fill(cx - r, cx + r, cy - r, cy + r, v); }
};

void rasterize_horizontal(Texture& tex, std::span<const std::uint8_t> bytes, double px0, double py0, double dx) {
  const std::int64_t row = round_px(py0);
  if (row < 0 || row >= tex.h || bytes.empty()) return;
  double x = px0;
  for (std::uint8_t v : bytes) {
    const double a = std::min(x, x + dx), b = std::max(x, x + dx);
    x += dx;
    if (v == 0) continue;
    const double lo = std::ceil(a - static_cast<double>(tex.r) - 0.5);
    const double hi = std::floor(b + static_cast<double>(tex.r) - 0.5);
    if (!(lo <= hi) || hi < 0.0 || lo > static_cast<double>(tex.w - 1)) continue;
    tex.fill(static_cast<std::int64_t>(std::max(lo, 0.0)),
             static_cast<std::int64_t>(std::min(hi, static_cast<double>(tex.w - 1))), row - tex.r, row + tex.r, v);
  }
}

// Bresenham from (x0, y0) to (x1, y1), both ends stamped. A step that runs far
// outside the texture is first clipped to the area the brush can reach, so a
// huge scale cannot make the walk long.
void bresenham(Texture& tex, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint8_t v) {
  const std::int64_t lo_x = -tex.r - 1, hi_x = tex.w + tex.r, lo_y = -tex.r - 1, hi_y = tex.h + tex.r;
  if (std::max(x0, x1) < lo_x || std::min(x0, x1) > hi_x || std::max(y0, y1) < lo_y || std::min(y0, y1) > hi_y)
    return;
  const std::int64_t bound = 4 * (tex.w + tex.h + 2 * tex.r + 4);
  if (std::abs(x1 - x0) > bound || std::abs(y1 - y0) > bound) {
    // Liang-Barsky against the reachable box.
    double t0 = 0.0, t1 = 1.0;
    const double ddx = static_cast<double>(x1 - x0), ddy = static_cast<double>(y1 - y0);
    const double p[4] = {-ddx, ddx, -ddy, ddy};
    const double q[4] = {static_cast<double>(x0 - lo_x), static_cast<double>(hi_x - x0),
                         static_cast<double>(y0 - lo_y), static_cast<double>(hi_y - y0)};
    for (int k = 0; k < 4; ++k) {
      if (p[k] == 0.0) {
        if (q[k] < 0.0) return;
        continue;
      }
      const double t = q[k] / p[k];
      if (p[k] < 0.0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
    if (t0 > t1) return;
    const std::int64_t nx0 = x0 + static_cast<std::int64_t>(std::llround(t0 * ddx));
    const std::int64_t ny0 = y0 + static_cast<std::int64_t>(std::llround(t0 * ddy));
    const std::int64_t nx1 = x0 + static_cast<std::int64_t>(std::llround(t1 * ddx));
    const std::int64_t ny1 = y0 + static_cast<std::int64_t>(std::llround(t1 * ddy));
    x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
  }
  const std::int64_t ax = std::abs(x1 - x0), ay = std::abs(y1 - y0);
  const std::int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  std::int64_t err = ax - ay, x = x0, y = y0;
  for (;;) {
    tex.stamp(x, y, v);
    if (x == x1 && y == y1) break;
    const std::int64_t e2 = 2 * err;
    if (e2 >= -ay) err -= ay, x += sx;
    if (e2 <= ax) err += ax, y += sy;
  }
}

void rasterize_diagonal(Texture& tex, std::span<const std::uint8_t> bytes, double px0, double py0, double dx,
                        double dy) {
  double x = px0, y = py0;
  for (std::uint8_t v : bytes) {
    const std::int64_t ix0 = round_px(x), iy0 = round_px(y);
    x += dx, y += dy;
    if (v == 0) continue;
    const std::int64_t ix1 = round_px(x), iy1 = round_px(y);
    if (ix0 == ix1 && iy0 == iy1) tex.stamp(ix0, iy0, v);
    else bresenham(tex, ix0, iy0, ix1, iy1, v);
  }
}

}  // namespace

std::vector<std::uint8_t> to_texture(const container::Ops& ops, std::uint32_t width_px, std::uint32_t height_px,
                                     std::int32_t radius_px, std::pair<double, double> px_per_mm,
                                     std::pair<double, double> origin_mm) {
  const std::uint64_t texels = std::uint64_t{width_px} * height_px;
  if (texels == 0) return {};
  if (texels > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw lib::TolvikError(lib::ErrorKind::InternalError, "capacity overflow");
  std::vector<std::uint8_t> out(texels, 0);
  Texture tex{out, width_px, height_px, std::max<std::int32_t>(radius_px, 0)};
  const auto [ppx, ppy] = px_per_mm;
  const auto [ox, oy] = origin_mm;
  const double h = static_cast<double>(height_px);
  double pen_x = 0.0, pen_y = 0.0;
  for (const OpNode& node : ops.cmds()) {
    if (const auto* m = std::get_if<cmd::MoveTo>(&node.category)) {
      pen_x = m->end.x, pen_y = m->end.y;
      continue;
    }
    const auto* s = std::get_if<cmd::ScanLine>(&node.category);
    if (!s) continue;
    const std::vector<std::uint8_t>& bytes = *s->power_values;
    if (!bytes.empty()) {
      const double px0 = (pen_x - ox) * ppx, py0 = h - (pen_y - oy) * ppy;
      const double px1 = (s->end.x - ox) * ppx, py1 = h - (s->end.y - oy) * ppy;
      const double n = static_cast<double>(bytes.size());
      const double dx = (px1 - px0) / n, dy = (py1 - py0) / n;
      // NaN counts as not 0.
      if (dy == 0.0 && dx != 0.0) rasterize_horizontal(tex, bytes, px0, py0, dx);
      else if (dx != 0.0 || dy != 0.0) rasterize_diagonal(tex, bytes, px0, py0, dx, dy);
    }
    pen_x = s->end.x, pen_y = s->end.y;
  }
  return out;
}

}  // namespace tolvik::ops::convert
