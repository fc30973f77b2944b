#include "ops/convert/texture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>

#include "lib/error.hpp"

namespace tolvik::ops::convert {

namespace {

// Texel c spans [c, c + 1) like a bitmap pixel. A coordinate that lies within
// this of an edge counts as on it, so that lines laid on the pixel grid keep
// their row (or column) whatever the rounding noise of their millimetres.
inline constexpr double kEdgeSnap = 1e-6;

std::int64_t clamp_cell(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(v);
}

// The texel that holds a span leaving v with step d (on one axis): a span that
// starts on an edge lies in the texel it moves into.
std::int64_t first_cell(double v, double d) {
  return clamp_cell(d < -kEdgeSnap ? std::ceil(v - kEdgeSnap) - 1.0 : std::floor(v + kEdgeSnap));
}
// The texel that holds a span arriving at v with step d: one that ends on an
// edge stays in the texel it came from.
std::int64_t last_cell(double v, double d) {
  return clamp_cell(d > kEdgeSnap ? std::ceil(v - kEdgeSnap) - 1.0 : std::floor(v + kEdgeSnap));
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
  // The row the line runs in; a line on a row's top edge scans that row.
  const std::int64_t row = first_cell(py0, 0.0);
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

struct Span {
  double dx, dy, inv_dx, inv_dy;  // the step per byte and its reciprocals (inf on an axis without motion)
  double lo_x, hi_x, lo_y, hi_y;  // the area the brush can reach
};

void stamp_span(Texture& tex, const Span& sp, double x0, double y0, std::uint8_t v) {
  const double dx = sp.dx, dy = sp.dy;
  double ax = x0, ay = y0, bx = x0 + dx, by = y0 + dy;
  if (std::min(ax, bx) < sp.lo_x || std::max(ax, bx) > sp.hi_x || std::min(ay, by) < sp.lo_y ||
      std::max(ay, by) > sp.hi_y) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(bx) || !std::isfinite(by)) return;
    // Liang-Barsky against the reachable box.
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - sp.lo_x, sp.hi_x - x0, y0 - sp.lo_y, sp.hi_y - y0};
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
    ax = x0 + t0 * dx, ay = y0 + t0 * dy, bx = x0 + t1 * dx, by = y0 + t1 * dy;
  } else if (std::isnan(ax + bx + ay + by)) {
    return;
  }
  std::int64_t ix = first_cell(ax, dx), iy = first_cell(ay, dy);
  std::int64_t ex = last_cell(bx, dx), ey = last_cell(by, dy);
  // A step shorter than the snap may end before it starts.
  if (dx > 0.0 ? ex < ix : ex > ix) ex = ix;
  if (dy > 0.0 ? ey < iy : ey > iy) ey = iy;
  tex.stamp(ix, iy, v);
  if (ix == ex && iy == ey) return;
  const std::int64_t sx = dx > 0.0 ? 1 : -1, sy = dy > 0.0 ? 1 : -1;
  // Parameter (along the unclipped step) of the next vertical and horizontal texel edge.
  double next_x = (static_cast<double>(dx > 0.0 ? ix + 1 : ix) - x0) * (dx > 0.0 ? sp.inv_dx : -sp.inv_dx);
  double next_y = (static_cast<double>(dy > 0.0 ? iy + 1 : iy) - y0) * (dy > 0.0 ? sp.inv_dy : -sp.inv_dy);
  for (std::int64_t n = std::abs(ex - ix) + std::abs(ey - iy); n > 0; --n) {
    if (iy == ey || (ix != ex && next_x < next_y)) ix += sx, next_x += sp.inv_dx;
    else iy += sy, next_y += sp.inv_dy;
    tex.stamp(ix, iy, v);
  }
}

// Each byte stamps every texel that its own span runs through, in order, from
// the texel it starts in to the one it ends in: a span that ends on an edge
// does not spill its power onto the next byte's texel, and a slanted span
// leaves no texel it crosses unburned. A span reaching far outside the
// texture is first clipped to the area the brush can reach, so a huge scale
// cannot make the walk long; a span with a non-finite end draws nothing.
void rasterize_diagonal(Texture& tex, std::span<const std::uint8_t> bytes, double px0, double py0, double dx,
                        double dy) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double r = static_cast<double>(tex.r);
  const Span sp{dx,       dy,       dx == 0.0 ? inf : 1.0 / std::abs(dx), dy == 0.0 ? inf : 1.0 / std::abs(dy),
                -r - 1.0, static_cast<double>(tex.w) + r + 1.0, -r - 1.0, static_cast<double>(tex.h) + r + 1.0};
  double x = px0, y = py0;
  for (std::uint8_t v : bytes) {
    if (v != 0) stamp_span(tex, sp, x, y, v);
    x += dx, y += dy;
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
