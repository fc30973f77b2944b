#include "ops/convert/texture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>

#include "lib/alloc.hpp"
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

// One axis of the texture as a brush of radius r sees it: a cell reaches the
// texels within r of it. A cell more than r outside reaches nothing. With r
// above the axis' size n, every cell inside reaches the whole axis, and a cell
// outside differs from another only by how far in it reaches: the cells
// outside fold onto a margin of n cells on each side, so that the work of the
// brush is bounded by the texture, not by r.
struct Axis {
  std::int64_t n, r, margin;
  bool on_grid;
  Axis(std::int64_t size, std::int64_t radius, bool grid)
      : n(size), r(radius), margin(grid ? std::min(radius, size) : 0), on_grid(grid) {}
  bool folds() const { return on_grid && r > n; }
  // The cell's index on the seed grid (from -margin to n - 1 + margin);
  // false when the cell reaches no texel.
  bool map(std::int64_t c, std::int64_t& out) const {
    if (c < -r || c > n - 1 + r) return false;
    if (!folds() || (c >= 0 && c < n)) out = c;
    else if (c < 0) out = std::min(c + r, n - 1) - n;
    else out = std::max(c - r, std::int64_t{0}) + n;
    return true;
  }
  // Pixel coordinates where a span is cut so that each piece lies in one band:
  // [n - 1 - r, 0) and [n, r + 1) fold onto one seed each.
  std::array<double, 4> cuts() const {
    return {static_cast<double>(n - 1 - r), 0.0, static_cast<double>(n), static_cast<double>(r + 1)};
  }
  bool folded(double v) const {
    return folds() && ((v >= static_cast<double>(n - 1 - r) && v < 0.0) || (v >= static_cast<double>(n) &&
                                                                           v < static_cast<double>(r + 1)));
  }
};

// Max over the windows of 2 r + 1 values: out[i] = max(in[i .. i + 2r]) for
// the n - 2r windows of n values, in linear time whatever r (van Herk).
void sliding_max(const std::uint8_t* in, std::size_t n, std::size_t r, std::uint8_t* out,
                 std::vector<std::uint8_t>& g, std::vector<std::uint8_t>& h) {
  const std::size_t k = 2 * r + 1;
  g.resize(n), h.resize(n);
  for (std::size_t i = 0; i < n; ++i) g[i] = i % k == 0 ? in[i] : std::max(g[i - 1], in[i]);
  for (std::size_t i = n; i-- > 0;) h[i] = (i + 1) % k == 0 || i + 1 == n ? in[i] : std::max(h[i + 1], in[i]);
  for (std::size_t i = 0; i + 2 * r < n; ++i) out[i] = std::max(h[i], g[i + 2 * r]);
}

// The texture being drawn. A small brush is stamped where it lands. A larger
// one is drawn in two steps: slanted lines leave seeds, the texels their walk
// runs through, on a grid grown by the folded margins, and horizontal lines
// their brush's columns on the rows of that grid; the brush is then the
// maximum over the square around each texel, taken one axis at a time.
struct Canvas {
  static constexpr std::int64_t kStampedRadius = 2;
  std::vector<std::uint8_t>& out;
  std::int64_t w, h, r;
  Axis ax, ay;
  std::size_t seed_w, grid_h;
  std::vector<std::uint8_t> seeds_store, rows_store;
  std::uint8_t* seeds;
  std::uint8_t* rows;

  Canvas(std::vector<std::uint8_t>& texture, std::int64_t width, std::int64_t height, std::int64_t radius)
      : out(texture),
        w(width),
        h(height),
        r(radius),
        ax(width, radius, radius > kStampedRadius),
        ay(height, radius, radius > kStampedRadius),
        seed_w(static_cast<std::size_t>(width + 2 * ax.margin)),
        grid_h(static_cast<std::size_t>(height + 2 * ay.margin)) {
    if (!grid()) {
      seeds = rows = out.data();
      return;
    }
    lib::check_allocation("the brush of a power texture",
                          static_cast<double>(grid_h) * static_cast<double>(seed_w + static_cast<std::size_t>(w)));
    seeds_store.assign(grid_h * seed_w, 0);
    rows_store.assign(grid_h * static_cast<std::size_t>(w), 0);
    seeds = seeds_store.data(), rows = rows_store.data();
  }

  bool grid() const { return r > kStampedRadius; }

  // Max-merges v over rows [y0, y1] and columns [x0, x1] of the texture, clipped.
  void fill(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, std::uint8_t v) {
    x0 = std::max<std::int64_t>(x0, 0), x1 = std::min(x1, w - 1);
    y0 = std::max<std::int64_t>(y0, 0), y1 = std::min(y1, h - 1);
    for (std::int64_t y = y0; y <= y1; ++y)
      for (std::int64_t x = x0; x <= x1; ++x) {
        std::uint8_t& texel = out[static_cast<std::size_t>(y * w + x)];
        if (v > texel) texel = v;
      }
  }

  void seed(std::int64_t cx, std::int64_t cy, std::uint8_t v) {
    if (!grid()) return fill(cx - r, cx + r, cy - r, cy + r, v);
    std::int64_t x, y;
    if (!ax.map(cx, x) || !ay.map(cy, y)) return;
    const std::size_t at = static_cast<std::size_t>(y + ay.margin) * seed_w + static_cast<std::size_t>(x + ax.margin);
    std::uint8_t& s = seeds[at];
    if (v > s) s = v;
  }
  // Row `row` of the texture, columns x of the brush.
  void column(std::int64_t row, std::int64_t x, std::uint8_t v) {
    if (!grid()) return fill(x, x, row - r, row + r, v);
    std::uint8_t& t = rows[static_cast<std::size_t>(row + ay.margin) * static_cast<std::size_t>(w) +
                           static_cast<std::size_t>(x)];
    if (v > t) t = v;
  }

  void finish() {
    if (!grid()) return;
    std::vector<std::uint8_t> g, hbuf, line(static_cast<std::size_t>(w));
    const std::size_t uw = static_cast<std::size_t>(w);
    for (std::size_t j = 0; j < grid_h; ++j) {
      sliding_max(seeds + j * seed_w, seed_w, static_cast<std::size_t>(ax.margin), line.data(), g, hbuf);
      std::uint8_t* row = rows + j * uw;
      for (std::size_t x = 0; x < uw; ++x) row[x] = std::max(row[x], line[x]);
    }
    // Columns in blocks, each gathered into contiguous runs.
    constexpr std::size_t kBlock = 64;
    std::vector<std::uint8_t> strip(kBlock * grid_h), col(static_cast<std::size_t>(h));
    for (std::size_t x0 = 0; x0 < uw; x0 += kBlock) {
      const std::size_t nb = std::min(kBlock, uw - x0);
      for (std::size_t j = 0; j < grid_h; ++j)
        for (std::size_t c = 0; c < nb; ++c) strip[c * grid_h + j] = rows[j * uw + x0 + c];
      for (std::size_t c = 0; c < nb; ++c) {
        sliding_max(strip.data() + c * grid_h, grid_h, static_cast<std::size_t>(ay.margin), col.data(), g, hbuf);
        for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y) out[y * uw + x0 + c] = col[y];
      }
    }
  }
};

struct Run {
  std::int64_t lo, hi;
  std::uint8_t v;
};

// Scratch of the horizontal rasteriser, kept across its lines.
struct RunScratch {
  std::vector<Run> runs;
  std::vector<std::size_t> queue;
};

void rasterize_horizontal(Canvas& tex, std::span<const std::uint8_t> bytes, double px0, double py0, double dx,
                          RunScratch& scratch) {
  // The row the line runs in; a line on a row's top edge scans that row.
  const std::int64_t row = first_cell(py0, 0.0);
  if (row < 0 || row >= tex.h || bytes.empty()) return;
  std::vector<Run>& runs = scratch.runs;
  std::vector<std::size_t>& queue = scratch.queue;
  runs.clear(), queue.clear();
  double x = px0;
  for (std::uint8_t v : bytes) {
    const double a = std::min(x, x + dx), b = std::max(x, x + dx);
    x += dx;
    if (v == 0) continue;
    const double lo = std::ceil(a - static_cast<double>(tex.r) - 0.5);
    const double hi = std::floor(b + static_cast<double>(tex.r) - 0.5);
    if (!(lo <= hi) || hi < 0.0 || lo > static_cast<double>(tex.w - 1)) continue;
    runs.push_back({static_cast<std::int64_t>(std::max(lo, 0.0)),
                    static_cast<std::int64_t>(std::min(hi, static_cast<double>(tex.w - 1))), v});
  }
  // The byte spans advance monotonically, so both ends of their column ranges
  // do: one sweep with a queue of the candidates for the maximum writes each
  // column once, however wide the brush.
  if (dx < 0.0) std::reverse(runs.begin(), runs.end());
  std::size_t head = 0, k = 0;
  std::int64_t col = 0;
  while (k < runs.size() || head < queue.size()) {
    if (head == queue.size()) col = std::max(col, runs[k].lo);
    for (; k < runs.size() && runs[k].lo <= col; ++k) {
      while (queue.size() > head && runs[queue.back()].v <= runs[k].v) queue.pop_back();
      queue.push_back(k);
    }
    while (head < queue.size() && runs[queue[head]].hi < col) ++head;
    if (head < queue.size()) tex.column(row, col++, runs[queue[head]].v);
  }
}

struct Span {
  double dx, dy, inv_dx, inv_dy;  // the step per byte and its reciprocals (inf on an axis without motion)
  double lo_x, hi_x, lo_y, hi_y;  // the area the brush can reach
};

// Seeds the texels that the piece [t0, t1] of a step runs through.
void seed_piece(Canvas& tex, const Span& sp, double x0, double y0, double t0, double t1, std::uint8_t v) {
  const double dx = sp.dx, dy = sp.dy;
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy, bx = x0 + t1 * dx, by = y0 + t1 * dy;
  std::int64_t ix = first_cell(ax, dx), iy = first_cell(ay, dy);
  std::int64_t ex = last_cell(bx, dx), ey = last_cell(by, dy);
  // A step shorter than the snap may end before it starts.
  if (dx > 0.0 ? ex < ix : ex > ix) ex = ix;
  if (dy > 0.0 ? ey < iy : ey > iy) ey = iy;
  const std::int64_t sx = dx > 0.0 ? 1 : -1, sy = dy > 0.0 ? 1 : -1;
  // In a folded band every texel of that axis is one seed: the piece leaves
  // the run of texels on the other axis.
  const double mid_x = x0 + 0.5 * (t0 + t1) * dx, mid_y = y0 + 0.5 * (t0 + t1) * dy;
  const bool fold_x = tex.ax.folded(mid_x), fold_y = tex.ay.folded(mid_y);
  if (fold_x || fold_y) {
    if (fold_x && fold_y) return tex.seed(ix, iy, v);
    if (fold_x)
      for (std::int64_t y = iy;; y += sy) {
        tex.seed(ix, y, v);
        if (y == ey) return;
      }
    for (std::int64_t x = ix;; x += sx) {
      tex.seed(x, iy, v);
      if (x == ex) return;
    }
  }
  tex.seed(ix, iy, v);
  if (ix == ex && iy == ey) return;
  // Parameter (along the unclipped step) of the next vertical and horizontal texel edge.
  double next_x = (static_cast<double>(dx > 0.0 ? ix + 1 : ix) - x0) * (dx > 0.0 ? sp.inv_dx : -sp.inv_dx);
  double next_y = (static_cast<double>(dy > 0.0 ? iy + 1 : iy) - y0) * (dy > 0.0 ? sp.inv_dy : -sp.inv_dy);
  for (std::int64_t n = std::abs(ex - ix) + std::abs(ey - iy); n > 0; --n) {
    if (iy == ey || (ix != ex && next_x < next_y)) ix += sx, next_x += sp.inv_dx;
    else iy += sy, next_y += sp.inv_dy;
    tex.seed(ix, iy, v);
  }
}

void stamp_span(Canvas& tex, const Span& sp, double x0, double y0, std::uint8_t v) {
  const double dx = sp.dx, dy = sp.dy;
  const double bx = x0 + dx, by = y0 + dy;
  double t0 = 0.0, t1 = 1.0;
  if (std::min(x0, bx) < sp.lo_x || std::max(x0, bx) > sp.hi_x || std::min(y0, by) < sp.lo_y ||
      std::max(y0, by) > sp.hi_y) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(bx) || !std::isfinite(by)) return;
    // Liang-Barsky against the reachable box.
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
  } else if (std::isnan(x0 + bx + y0 + by)) {
    return;
  }
  if (!tex.ax.folds() && !tex.ay.folds()) return seed_piece(tex, sp, x0, y0, t0, t1, v);
  // Cut where a folded band begins or ends, so that each piece is walked only
  // where its texels are told apart.
  std::array<double, 10> ts;
  std::size_t n = 0;
  ts[n++] = t0;
  auto cut = [&](const Axis& a, double start, double d) {
    if (!a.folds() || d == 0.0) return;
    for (double c : a.cuts()) {
      const double t = (c - start) / d;
      if (t > t0 && t < t1) ts[n++] = t;
    }
  };
  cut(tex.ax, x0, dx);
  cut(tex.ay, y0, dy);
  std::sort(ts.begin() + 1, ts.begin() + n);
  ts[n++] = t1;
  for (std::size_t i = 0; i + 1 < n; ++i) seed_piece(tex, sp, x0, y0, ts[i], ts[i + 1], v);
}

// Each byte seeds every texel that its own span runs through, in order, from
// the texel it starts in to the one it ends in: a span that ends on an edge
// does not spill its power onto the next byte's texel, and a slanted span
// leaves no texel it crosses unburned. A span reaching far outside the
// texture is first clipped to the area the brush can reach, so a huge scale
// cannot make the walk long; a span with a non-finite end draws nothing.
void rasterize_diagonal(Canvas& tex, std::span<const std::uint8_t> bytes, double px0, double py0, double dx,
                        double dy) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double rx = static_cast<double>(tex.r), w = static_cast<double>(tex.w), h = static_cast<double>(tex.h);
  const Span sp{dx,        dy,          dx == 0.0 ? inf : 1.0 / std::abs(dx), dy == 0.0 ? inf : 1.0 / std::abs(dy),
                -rx - 1.0, w + rx + 1.0, -rx - 1.0,                            h + rx + 1.0};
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
  Canvas tex(out, width_px, height_px, std::max<std::int32_t>(radius_px, 0));
  RunScratch runs;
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
      if (dy == 0.0 && dx != 0.0) rasterize_horizontal(tex, bytes, px0, py0, dx, runs);
      else if (dx != 0.0 || dy != 0.0) rasterize_diagonal(tex, bytes, px0, py0, dx, dy);
    }
    pen_x = s->end.x, pen_y = s->end.y;
  }
  tex.finish();
  return out;
}

}  // namespace tolvik::ops::convert
