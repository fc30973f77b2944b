/*
 * Finds outlines around the non-zero pixels of an image: one convex hull of everything, one per
 * contour, or a concave hull. The concave one starts as the convex hull resampled into a band of
 * points, which shrink_band then pulls inwards in small steps, using the distance grid from
 * build_chamfer_grid. A gravity close to zero, or too few points, ends in the plain enclosing
 * hull. Tracing and dumps are switched on by environment variables.
 */
#include "geo/algo/hull.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "geo/algo/contour_trace.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo::hull {

namespace {

// Decodes each sequence and also refuses overlong forms, surrogates and values above 0x10FFFF. The
// bytes C0 80, for instance, decode to 0, below the two-byte minimum of 0x80.
bool valid_utf8(const char* s) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  while (*u) {
    int extra = 0;
    std::uint32_t cp = 0;
    if (*u < 0x80) {
      ++u;
      continue;
    } else if ((*u & 0xE0) == 0xC0) {
      extra = 1, cp = *u & 0x1F;
    } else if ((*u & 0xF0) == 0xE0) {
      extra = 2, cp = *u & 0x0F;
    } else if ((*u & 0xF8) == 0xF0) {
      extra = 3, cp = *u & 0x07;
    } else {
      return false;
    }
    ++u;
    for (int k = 0; k < extra; ++k, ++u) {
      // The terminating zero is not a continuation byte, so a sequence cut short stops here and
      // the scan does not run past the end of the string.
      if ((*u & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (*u & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
}

// A value that is not valid UTF-8 counts as unset, while an empty one counts as set. trace_enabled
// looks only at presence, so even "0" turns tracing on.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

void check_image(Image image, std::size_t width, std::size_t height) {
  // Dividing avoids an overflow in width * height. For 5 x 3 pixels a buffer of 14 bytes gives 14
  // / 3 = 4, and 5 > 4 throws; 15 bytes pass.
  if (height != 0 && width > image.size() / height)
    throw lib::ValueError("image buffer holds fewer than width * height bytes");
}

std::vector<Point> all_contour_points(const std::vector<Polygon>& contours) {
  std::vector<Point> pts;
  for (const auto& c : contours) pts.insert(pts.end(), c.begin(), c.end());
  return pts;
}

// Writes a binary greyscale PGM with each non-zero pixel raised to 255, so that small values are
// visible. If the file can't be opened, the dump is skipped and the hull is still computed.
void dump_image(const std::string& path, Image image, std::size_t width, std::size_t height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P5\n%zu %zu\n255\n", width, height);
  std::vector<unsigned char> row(width);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) row[x] = image[y * width + x] != 0 ? 255 : 0;
    if (width > 0) (void)std::fwrite(row.data(), 1, width, f);
  }
  std::fprintf(stderr, "[hull] dumped image to %s\n", path.c_str());
  std::fclose(f);
}

void dump_band(const std::string& path, const std::vector<Point>& band) {
  const std::string name = path + ".band.txt";
  std::FILE* f = std::fopen(name.c_str(), "w");
  if (f == nullptr) return;
  for (const auto& p : band) std::fprintf(f, "%s %s\n", format_f64(p.x).c_str(), format_f64(p.y).c_str());
  std::fprintf(stderr, "[hull] dumped band to %s\n", name.c_str());
  std::fclose(f);
}

// Removes near-duplicates and one-point spikes until a sweep changes nothing.
void clean_band(std::vector<Point>& band) {
  while (band.size() >= 3) {
    const std::size_t n = band.size();
    std::vector<Point> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Neighbours come from the band as it was before this sweep, not from `kept`, which is why
      // another sweep follows whenever a point was dropped.
      const Point cur = band[i], prev = band[(i + n - 1) % n], next = band[(i + 1) % n];
      const double pc = distance(prev, cur), cn = distance(cur, next), pn = distance(prev, next);
      // Drops a point within 0.5 of the one before it, or a spike whose neighbours nearly meet.
      // With neighbours (0, 0) and (1, 0) and a tip at (0.5, 3), the detour is about 6.08 against
      // 1 + 1.5, so the tip goes.
      const bool drop = pc < 0.5 || (pn < 1.5 && pc + cn > pn + 1.5);
      if (!drop) kept.push_back(cur);
    }
    if (kept.size() == n) break;
    band = std::move(kept);
  }
}

}  // namespace

bool trace_enabled() { return env_value("TOLVIK_HULL_TRACE").has_value(); }

std::string format_f64(double v) {
  // Without a precision, to_chars writes the shortest digits that read back as the same double. In
  // fixed notation that can take over 300 characters, which the buffer allows for.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

// Pools the points of all contours, so separate shapes end up inside one common hull. None is
// returned when there is no contour or fewer than three points remain.
std::optional<std::vector<Point>> get_enclosing_hull(Image image, std::size_t width, std::size_t height) {
  check_image(image, width, height);
  const auto contours = trace::find_external_contours(image, width, height);
  if (contours.empty()) return std::nullopt;
  const auto pts = all_contour_points(contours);
  if (pts.size() < 3) return std::nullopt;
  auto hull = shape::polygon::get_polygon_convex_hull(pts);
  if (hull.size() < 3) return std::nullopt;
  return hull;
}

// Each contour gets its own hull. Those with fewer than three points enclose no area and are left
// out, so the result can be shorter than the contour list.
std::vector<std::vector<Point>> get_hulls_from_image(Image image, std::size_t width, std::size_t height) {
  check_image(image, width, height);
  std::vector<std::vector<Point>> out;
  for (const auto& c : trace::find_external_contours(image, width, height)) {
    if (c.size() < 3) continue;
    auto hull = shape::polygon::get_polygon_convex_hull(c);
    if (hull.size() > 2) out.push_back(std::move(hull));
  }
  return out;
}

// Each cell covers 4 x 4 pixels, rounded up at the edges: a width of 10 gives 3 columns. Cells
// with a set pixel start at 0, and two sweeps spread distances at cost 3 for a straight step and 4
// for a diagonal one. A cell two columns and one row from the nearest seed gets 3 + 4 = 7.
ChamferGrid build_chamfer_grid(Image image, std::size_t width, std::size_t height) {
  ChamferGrid g;
  g.cols = (width + 3) / 4;
  g.rows = (height + 3) / 4;
  // 30000 stands for "not reached". It leaves room for adding a step cost within 16 bits, and it
  // stays in place throughout when no pixel is set.
  g.cells.assign(g.cols * g.rows, 30000);
  if (g.cols == 0 || g.rows == 0) return g;
  const std::size_t cols = g.cols, rows = g.rows;
  auto& c = g.cells;
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      if (image[y * width + x] != 0) c[(y / 4) * cols + x / 4] = 0;
  auto relax = [](std::uint16_t& cell, std::uint16_t other, std::uint16_t cost) {
    const std::uint16_t v = static_cast<std::uint16_t>(other + cost);
    if (v < cell) cell = v;
  };
  // This sweep carries distances right and down, reading cells it has already updated. The second
  // runs in the opposite order for the other directions; both are needed.
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t x = 0; x < cols; ++x) {
      auto& cell = c[y * cols + x];
      if (x > 0) relax(cell, c[y * cols + x - 1], 3);
      if (y > 0) {
        relax(cell, c[(y - 1) * cols + x], 3);
        if (x > 0) relax(cell, c[(y - 1) * cols + x - 1], 4);
        if (x + 1 < cols) relax(cell, c[(y - 1) * cols + x + 1], 4);
      }
    }
  }
  for (std::size_t yy = rows; yy-- > 0;) {
    for (std::size_t xx = cols; xx-- > 0;) {
      auto& cell = c[yy * cols + xx];
      if (xx + 1 < cols) relax(cell, c[yy * cols + xx + 1], 3);
      if (yy + 1 < rows) {
        relax(cell, c[(yy + 1) * cols + xx], 3);
        if (xx + 1 < cols) relax(cell, c[(yy + 1) * cols + xx + 1], 4);
        if (xx > 0) relax(cell, c[(yy + 1) * cols + xx - 1], 4);
      }
    }
  }
  return g;
}

std::optional<std::vector<Point>> get_concave_hull(Image image, std::size_t width, std::size_t height, double gravity,
                                                   bool allow_self_intersections) {
  check_image(image, width, height);
  // Must come before the clamp, which lets NaN through.
  if (std::isnan(gravity)) throw lib::ValueError("gravity must not be NaN");
  const bool trace = trace_enabled();
  if (trace)
    std::fprintf(stderr, "[hull] image=%zux%zu gravity=%s allow_self_intersections=%s\n", width, height,
                 format_f64(gravity).c_str(), allow_self_intersections ? "true" : "false");
  const auto dump = env_value("TOLVIK_HULL_DUMP");
  // Done before the early returns, so the image is dumped even when the result is only the convex
  // hull.
  if (dump) dump_image(*dump, image, width, height);

  const double g = std::clamp(gravity, 0.0, 1.0);
  // Squaring gives finer control at low gravity: 0.5 yields a pull of 1.5, and 1 yields 6. Below a
  // gravity of about 0.0004 the pull is under 1e-6 and the convex hull is returned.
  const double pull = g * g * 6.0;
  if (1e-6 > pull) return get_enclosing_hull(image, width, height);

  const auto contours = trace::find_external_contours(image, width, height);
  if (contours.empty()) return std::nullopt;
  if (trace) std::fprintf(stderr, "[hull] contours=%zu effective_gravity=%.3f\n", contours.size(), pull);
  const auto pts = all_contour_points(contours);
  if (pts.size() < 3) return get_enclosing_hull(image, width, height);
  const auto convex = shape::polygon::get_polygon_convex_hull(pts);
  if (convex.size() < 3) return get_enclosing_hull(image, width, height);

  std::vector<Point> band = shape::polygon::resample_polygon(convex, 1.0);
  if (trace) std::fprintf(stderr, "[hull] initial band points=%zu\n", band.size());
  const ChamferGrid grid = build_chamfer_grid(image, width, height);

  double applied = 0.0;
  std::size_t passes = 0;
  // The pull is applied in steps of at most 0.05, so 1.5 takes about 30 passes and 0.06 takes one
  // of 0.05 and one of 0.01. The 1e-9 slack stops rounding in the sum from causing an extra, tiny
  // pass.
  while (!(applied >= pull - 1e-9)) {
    const double step = std::min(pull - applied, 0.05);
    const auto t0 = std::chrono::steady_clock::now();
    auto [next, stats] = shrink_band(band, image, width, height, grid, step, allow_self_intersections);
    ++passes;
    if (trace) {
      const double ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 1000.0;
      std::fprintf(stderr,
                   "[hull] pass=%zu applied=%.3f/%.3f step=%.3f progress=%.3f band=%zu touches=%zu free=%zu "
                   "max_depth=%.2f clamped=%zu anchored=%zu si_limited=%s time=%.1fms\n",
                   passes, applied + step, pull, step, stats.progress, next.size(), stats.touches, stats.free,
                   stats.max_depth, stats.clamped, stats.anchored, stats.si_limited ? "true" : "false", ms);
    }
    band = std::move(next);
    applied += step;
    // Once a pass makes hardly any progress the remaining pull is given up, so `applied` may end
    // below `pull`.
    if (0.1 > stats.progress) {
      if (trace) std::fprintf(stderr, "[hull] stop: band converged (progress %.3f < 0.1)\n", stats.progress);
      break;
    }
    if (passes >= MAX_SHRINK_ITERATIONS) break;
  }
  if (trace) {
    if (pull - 1e-9 > applied && passes >= MAX_SHRINK_ITERATIONS)
      std::fprintf(stderr, "[hull] stop: MAX_SHRINK_ITERATIONS (%zu) reached, applied=%.3f/%.3f\n",
                   MAX_SHRINK_ITERATIONS, applied, pull);
    std::fprintf(stderr, "[hull] done: passes=%zu applied=%.3f/%.3f final band points=%zu\n", passes, applied, pull,
                 band.size());
  }
  // The dump shows the band as shrinking left it, before smoothing and cleaning.
  if (dump) dump_band(*dump, band);

  if (!allow_self_intersections) {
    // Smoothing can make the band cross itself, so the earlier band is kept and put back if a
    // crossing is found. Where crossings are allowed, smoothing is skipped altogether.
    const std::vector<Point> saved = band;
    if (band.size() >= 8) band = smooth_aligned_sections(band, width, height);
    if (first_band_crossing(band)) band = saved;
  }
  // Runs in both modes and last, after the crossing test, so spikes left by shrinking or smoothing
  // are removed from the final band.
  clean_band(band);
  return band;
}

}  // namespace tolvik::geo::algo::hull
