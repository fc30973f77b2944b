/*
 * Lays parallel lines over a pixel box on a grid fixed in global millimetres, lists the image
 * pixels under each, and turns such lists into rows of power bytes. for_each_scan_line does the
 * geometry and gets its pixels from line_pixels; generate_scan_lines only collects what it visits.
 * A line's pixel list then goes to compute_power_values or sample_mask_along_line, whose output
 * byte i belongs to pixel i of that list. The remaining helpers trim, thin or cut such rows into
 * 3D segments by runs of zero or non-zero bytes. No state is kept between calls.
 */
#include "image/scan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "image/numeric.hpp"
#include "lib/error.hpp"

namespace tolvik::image::scan {

namespace {

// Callers divide by the interval, so zero must stop here. A negative one passes: the callers
// answer it with an empty result after their other checks.
void require_interval(double interval) {
  if (interval == 0.0 || !std::isfinite(interval))
    throw lib::ValueError("line_interval_mm must be non-zero and finite");
}

// A non-finite position or angle puts every line at infinity: its index range
// saturates to the end of i64, where no line can be drawn.
void require_finite(double v, const char* name) {
  if (!std::isfinite(v)) throw lib::ValueError(std::string(name) + " must be finite");
}

[[noreturn]] void too_many_lines() {
  throw lib::ValueError("scan line count exceeds the limit of " + std::to_string(kMaxScanLines));
}

// The product is checked for overflow because a wrapped height * width could look small enough for
// a short buffer. A longer buffer is accepted.
void require_buffer(std::size_t len, std::size_t height, std::size_t width, const char* what) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(height, width, &n) || len < n)
    throw lib::ValueError(std::string(what) + " buffer shorter than height * width");
}

inline bool inside(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  return x >= 0 && x < width && y >= 0 && y < height;
}

// The index of the pixel a coordinate (in pixel units) lies in: pixel k spans
// [k, k + 1), as the box centre and the emitted positions take it. A coordinate
// within rounding of a pixel edge counts as on it, so a line laid on a row's
// edge or centre reads the same row whichever way its millimetres rounded.
double pixel_index(double v) {
  // For example 2.9999999999 lies 1e-10 from 3 and gives 3, where floor alone would give 2; 2.5 is
  // far from an edge and gives 2. The tolerance grows with the coordinate, as its rounding error
  // does.
  const double edge = std::round(v);
  if (std::abs(v - edge) <= 1e-9 * std::max(1.0, std::abs(edge))) return edge;
  return std::floor(v);
}

}  // namespace

double ScanLine::length_mm() const {
  return std::hypot(end_mm.first - start_mm.first, end_mm.second - start_mm.second);
}

// Unit vector from start to end. A line shorter than 1e-9 mm has no usable direction and gets +x,
// which also avoids dividing by zero.
Vec2 ScanLine::direction() const {
  const double len = length_mm();
  if (len < 1e-9) return {1.0, 0.0};
  return {(end_mm.first - start_mm.first) / len, (end_mm.second - start_mm.second) / len};
}

// Measures the signed distance t from the line's midpoint to the foot of the pixel centre, without
// clamping it to the ends. For a line (0, 0) to (10, 0) at 2 pixels per mm, pixel (3, 1) has its
// centre at (1.75, 0.75), so t = -3.25 and the result is (1.75, 0).
Vec2 ScanLine::pixel_to_mm(std::int32_t px, std::int32_t py, Vec2 ppm) const {
  if (length_mm() < 1e-9) return start_mm;
  const Vec2 u = direction();
  const double cx = (px + 0.5) / ppm.first, cy = (py + 0.5) / ppm.second;
  const double mx = 0.5 * (start_mm.first + end_mm.first), my = 0.5 * (start_mm.second + end_mm.second);
  const double t = (cx - mx) * u.first + (cy - my) * u.second;
  return {mx + t * u.first, my + t * u.second};
}

// An integer error-term line walk between the rounded ends, cut down beforehand to the steps that
// land on the image. Rows and columns take a shortcut; slanted segments list their pixels from
// start to end.
std::vector<Pixel> line_pixels(Vec2 start, Vec2 end, std::int32_t width, std::int32_t height) {
  // A non-finite end describes no segment; saturating it would walk billions of steps.
  if (!std::isfinite(start.first) || !std::isfinite(start.second) || !std::isfinite(end.first) ||
      !std::isfinite(end.second))
    return {};
  // Ends are limited to the 32-bit range but held in 64 bits, so the differences below cannot
  // overflow.
  const std::int64_t x0 = round_saturate<std::int32_t>(start.first), y0 = round_saturate<std::int32_t>(start.second);
  const std::int64_t x1 = round_saturate<std::int32_t>(end.first), y1 = round_saturate<std::int32_t>(end.second);
  const std::int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
  std::vector<Pixel> out;
  auto push = [&out](std::int64_t x, std::int64_t y) {
    out.emplace_back(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
  };
  // Both ends round to one pixel: the segment is that pixel, or nothing when it is off the image.
  if (dx == 0 && dy == 0) {
    if (inside(x0, y0, width, height)) push(x0, y0);
    return out;
  }
  // A row or a column: its indices on the image, increasing whichever end starts.
  const bool row = y0 == y1;
  // Unlike in the slanted walk, the pixel order here says nothing about which end was the start.
  if (row || x0 == x1) {
    const std::int64_t across = row ? y0 : x0, across_extent = row ? height : width;
    if (across < 0 || across >= across_extent) return out;
    // Clips the run to the image: x from 12 to -3 on a width of 10 gives a = 0, b = 9. A run
    // wholly outside leaves b < a, and the loop adds nothing.
    const std::int64_t a = std::max<std::int64_t>(row ? std::min(x0, x1) : std::min(y0, y1), 0);
    const std::int64_t b =
        std::min<std::int64_t>(row ? std::max(x0, x1) : std::max(y0, y1), (row ? width : height) - 1);
    if (b >= a) out.reserve(static_cast<std::size_t>(b - a + 1));
    for (std::int64_t i = a; i <= b; ++i) row ? push(i, across) : push(across, i);
    return out;
  }
  // Rows and columns have returned by now, so dx and dy are both at least 1. The divisions by 2 *
  // minor_d below depend on that.
  const std::int64_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
  // Step k of the walk lies at x0 + sx k on the major axis (every step moves
  // along it) and at a closed-form count of minor steps, so the walk can start
  // at the first step whose major coordinate is on the image and stop after
  // the last: a segment with far-away ends costs no more than one across the image.
  const bool x_major = dx >= dy;
  const std::int64_t major0 = x_major ? x0 : y0, smajor = x_major ? sx : sy;
  const std::int64_t steps = x_major ? dx : dy, minor_d = x_major ? dy : dx;
  const std::int64_t extent = x_major ? width : height;
  // Steps at which the major coordinate enters and leaves the image. With extent 10, a start at -5
  // going up gives 5 to 14; a start at 12 going down gives 3 to 12. Both are then held within 0 to
  // steps.
  std::int64_t k_first = smajor > 0 ? -major0 : major0 - (extent - 1);
  std::int64_t k_last = smajor > 0 ? extent - 1 - major0 : major0;
  k_first = std::max<std::int64_t>(k_first, 0);
  k_last = std::min(k_last, steps);
  // The minor coordinate after step k is minor0 + sminor c(k), c(k) the count below;
  // keep only the steps whose minor coordinate is on the image too, so the work
  // is bounded by the pixels inside, not by the segment's length.
  {
    const std::int64_t minor0 = x_major ? y0 : x0, sminor = x_major ? sy : sx;
    const std::int64_t minor_extent = x_major ? height : width;
    // The same idea for the minor axis, in minor steps taken: a start at -3 going up on an extent
    // of 10 is on the image for counts 3 to 12.
    const std::int64_t c_min = sminor > 0 ? -minor0 : minor0 - (minor_extent - 1);
    const std::int64_t c_max = sminor > 0 ? minor_extent - 1 - minor0 : minor0;
    // The start is already beyond the image and moving away, or the image has no extent on this
    // axis.
    if (c_max < 0 || c_min > c_max) return out;
    // C++ division truncates towards zero, so a negative inexact quotient needs one less: -7 / 2
    // gives -3, the floor is -4. The operands are 128 bits wide because steps times a count can
    // exceed 64.
    auto floor_div = [](__int128 a, __int128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    // Worked case: steps = 10, minor_d = 4. For c_min = 2, k_lo = floor(30 / 8) + 1 = 4, and c
    // first reaches 2 at step 4. For c_max = 2, k_hi = floor(50 / 8) = 6, and c becomes 3 at step
    // 7.
    const __int128 two_md = __int128(2) * minor_d;
    // c(k) >= c_min  <=>  2 k minor_d > steps (2 c_min - 1)
    const __int128 k_lo = floor_div(__int128(steps) * (__int128(2) * c_min - 1), two_md) + 1;
    // c(k) <= c_max  <=>  2 k minor_d <= steps (2 c_max + 1)
    const __int128 k_hi = floor_div(__int128(steps) * (__int128(2) * c_max + 1), two_md);
    // Capping at one past k_last keeps the narrowing cast in range and still leaves an empty range
    // when no step qualifies; the next line mirrors this.
    if (k_lo > k_first) k_first = static_cast<std::int64_t>(std::min<__int128>(k_lo, __int128(k_last) + 1));
    if (k_hi < k_last) k_last = static_cast<std::int64_t>(std::max<__int128>(k_hi, __int128(k_first) - 1));
  }
  if (k_first > k_last) return out;
  // Minor steps taken before step k: ceil((2 k minor_d - steps) / (2 steps)).
  const __int128 num = __int128(2) * k_first * minor_d - steps, den = __int128(2) * steps;
  // Integer ceiling. For a negative num truncation already rounds up, so only the other case adds
  // den - 1. With steps 10 and minor_d 4, step 4 gives num = 22, den = 20 and a count of 2.
  const auto minor_steps = static_cast<std::int64_t>(num >= 0 ? (num + den - 1) / den : -((-num) / den));
  std::int64_t x = x_major ? x0 + sx * k_first : x0 + sx * minor_steps;
  std::int64_t y = x_major ? y0 + sy * minor_steps : y0 + sy * k_first;
  // The error term stays within one step of its start; only the products are wide.
  const __int128 e = x_major ? __int128(dx - dy) - __int128(k_first) * dy + __int128(minor_steps) * dx
                             : __int128(dx - dy) + __int128(k_first) * dx - __int128(minor_steps) * dy;
  // This is the value the loop would hold had it walked from step 0; starting from dx - dy instead
  // would shift the later minor steps. For dx = 10, dy = 4 and k_first = 4: 6 - 16 + 20 = 10.
  std::int64_t err = static_cast<std::int64_t>(e);
  for (std::int64_t k = k_first; k <= k_last; ++k) {
    if (inside(x, y, width, height)) push(x, y);
    // Both tests must see the error from before this step, so e2 is taken once and not refreshed
    // after the first update.
    const std::int64_t e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
  return out;
}

// Line i holds the points whose distance along the normal (nx, ny) is i * interval in global
// millimetres, where global means image millimetres plus the offset. The box only selects which
// indices are laid, so calls with different boxes but the same angle and interval share one grid.
void for_each_scan_line(const BBox& bbox, std::int32_t width, std::int32_t height, Vec2 ppm, double interval,
                        double direction_degrees, double offset_x_mm, double offset_y_mm,
                        std::optional<Vec2> global_center_mm, const std::function<void(ScanLine&&)>& visit) {
  require_interval(interval);
  require_finite(ppm.first, "pixels_per_mm");
  require_finite(ppm.second, "pixels_per_mm");
  require_finite(direction_degrees, "direction_degrees");
  require_finite(offset_x_mm, "offset_x_mm");
  require_finite(offset_y_mm, "offset_y_mm");
  if (global_center_mm) {
    require_finite(global_center_mm->first, "global_center_mm");
    require_finite(global_center_mm->second, "global_center_mm");
  }
  // Tested after the finiteness checks, so a negative interval with a non-finite argument still
  // throws.
  if (interval < 0.0) return;
  const auto [ppx, ppy] = ppm;
  const double theta = direction_degrees * std::numbers::pi / 180.0;
  const double dx = std::cos(theta), dy = std::sin(theta);
  const double nx = std::cos(theta + std::numbers::pi / 2), ny = std::sin(theta + std::numbers::pi / 2);
  // The box is inclusive, so its far edge is at x_max + 1: pixels 2 to 5 at 2 per mm span 1 to 3
  // mm, centre 2. Converting to double first avoids 32-bit overflow.
  const double bcx = (double(bbox.x_min) + double(bbox.x_max) + 1.0) / (2.0 * ppx);
  const double bcy = (double(bbox.y_min) + double(bbox.y_max) + 1.0) / (2.0 * ppy);
  const double spanx = (double(bbox.x_max) - double(bbox.x_min) + 1.0) / ppx;
  const double spany = (double(bbox.y_max) - double(bbox.y_min) + 1.0) / ppy;
  // Half the box diagonal, the radius of a circle round the box, so the index range covers the box
  // at any angle. It is also half the length of each segment.
  const double r = 0.5 * std::sqrt(spanx * spanx + spany * spany);
  const double c = nx * (bcx + offset_x_mm) + ny * (bcy + offset_y_mm);
  // With c = 5, r = 2 and interval 1.5 the indices run from ceil(2) = 2 to floor(4.67) = 4, giving
  // lines at 3, 4.5 and 6 mm.
  const std::int64_t first = saturate<std::int64_t>(std::ceil((c - r) / interval));
  const std::int64_t last = saturate<std::int64_t>(std::floor((c + r) / interval));
  if (first > last) return;
  // Subtracted as doubles because the 64-bit difference could overflow. A difference of 999,999
  // means 1,000,000 lines and still passes. The test comes before the first visit, so a refused
  // call delivers nothing.
  if (double(last) - double(first) >= double(kMaxScanLines)) too_many_lines();
  // The centre slides each segment along its own line; cc cancels its effect across the lines, so
  // indices and spacing do not depend on it.
  const Vec2 centre = global_center_mm.value_or(Vec2{bcx + offset_x_mm, bcy + offset_y_mm});
  const double cc = nx * centre.first + ny * centre.second;
  // Counted so that a range ending at the largest i64 does not wrap.
  for (std::int64_t k = 0; k <= last - first; ++k) {
    const std::int64_t i = first + k;
    const double along = double(i) * interval - cc;
    // Moves from the centre along the normal to line i, then subtracts the offset to return to
    // image millimetres.
    const double px = centre.first + along * nx - offset_x_mm, py = centre.second + along * ny - offset_y_mm;
    const Vec2 s{px - r * dx, py - r * dy}, e{px + r * dx, py + r * dy};
    Vec2 a{s.first * ppx, s.second * ppy}, b{e.first * ppx, e.second * ppy};
    // A line along a pixel row (or column) reads the row it lies in.
    const bool row = std::abs(a.second - b.second) <= 1e-9 * std::max(1.0, std::abs(a.second));
    // A tolerance is needed because sine and cosine of right angles do not come out as exact
    // zeros.
    const bool column = std::abs(a.first - b.first) <= 1e-9 * std::max(1.0, std::abs(a.first));
    // Giving both ends the same whole number sends line_pixels down its row path and prevents its
    // rounding from choosing the next row: 2.7 reads row 2, not 3.
    if (row) a.second = b.second = pixel_index(0.5 * (a.second + b.second));
    if (column) a.first = b.first = pixel_index(0.5 * (a.first + b.first));
    // A slanted line reads the pixels whose centres lie nearest to it: the
    // walk rounds to whole numbers, which are pixel corners, so it is given
    // the line half a pixel up and left, in the frame of the centres.
    if (!row && !column) {
      // For example a line through (2.5, 3.5), the centre of pixel (2, 3), then passes through (2,
      // 3) and rounds to that pixel.
      a.first -= 0.5, a.second -= 0.5;
      b.first -= 0.5, b.second -= 0.5;
    }
    std::vector<Pixel> pixels = line_pixels(a, b, width, height);
    // Lines that miss the image are not visited, so the indices a caller sees may have gaps.
    if (pixels.empty()) continue;
    // The stored ends are the millimetre ends before snapping, shifting or clipping, so they can
    // reach beyond the listed pixels.
    visit(ScanLine{std::move(pixels), i, s, e, interval});
  }
}

std::vector<ScanLine> generate_scan_lines(const BBox& bbox, std::int32_t width, std::int32_t height, Vec2 ppm,
                                          double interval, double direction_degrees, double offset_x_mm,
                                          double offset_y_mm, std::optional<Vec2> global_center_mm) {
  std::vector<ScanLine> lines;
  for_each_scan_line(bbox, width, height, ppm, interval, direction_degrees, offset_x_mm, offset_y_mm,
                     global_center_mm, [&lines](ScanLine&& line) { lines.push_back(std::move(line)); });
  return lines;
}

// Positions are multiples of the interval in global millimetres, less the offset, from the top
// edge of row y_min_px up to but excluding the bottom edge of y_max_px.
std::pair<std::vector<double>, std::vector<double>> generate_horizontal_scan_positions(std::int32_t y_min_px,
                                                                                       std::int32_t y_max_px,
                                                                                       std::int32_t height_px, Vec2 ppm,
                                                                                       double interval,
                                                                                       double offset_y_mm) {
  require_interval(interval);
  require_finite(ppm.second, "pixels_per_mm");
  require_finite(offset_y_mm, "offset_y_mm");
  std::pair<std::vector<double>, std::vector<double>> out;
  if (interval < 0.0) return out;
  const double ppy = ppm.second;
  // First grid position not above the top edge: row 3 at 2 per mm is 1.5 mm, and with offset 0.2
  // and interval 0.5 ceil(3.4) = 4 gives 2.0 - 0.2 = 1.8 mm.
  double y =
      double(saturate<std::int64_t>(std::ceil((y_min_px / ppy + offset_y_mm) / interval))) * interval - offset_y_mm;
  const double e = (double(y_max_px) + 1.0) / ppy;
  if ((e - y) / interval >= double(kMaxScanLines)) too_many_lines();
  for (; y < e; y += interval) {
    // Tested inside the loop, so a range without positions gives two empty lists whatever the
    // height. std::clamp below needs an upper bound of at least 0.
    if (height_px < 1) throw lib::ValueError("height_px must be at least 1");
    // Bounds the loop by what was really stored: an interval tiny beside y can be lost in
    // rounding, and y would then stop advancing.
    if (out.first.size() > std::size_t(kMaxScanLines)) too_many_lines();
    out.first.push_back(y);
    // The clamp keeps row positions within what resample_rows can interpolate: 9.6 on a height of
    // 10 becomes 9.0, the last row.
    out.second.push_back(std::clamp(y * ppy, 0.0, double(height_px) - 1.0));
  }
  return out;
}

std::vector<double> resample_rows(std::span<const std::uint8_t> image, std::size_t height, std::size_t width,
                                  std::span<const double> y_coords) {
  require_buffer(image.size(), height, width, "image");
  // With no rows, height - 1 below would wrap round to a huge index.
  if (height == 0 && !y_coords.empty())
    throw lib::ValueError("resample_rows: the image has no rows");
  std::vector<double> out(y_coords.size() * width);
  double* o = out.data();
  for (double y : y_coords) {
    // Row 2.25 blends rows 2 and 3 with f = 0.25, so bytes 100 and 200 give 125. A whole position
    // has y0 == y1 and f = 0, which copies the row.
    const std::size_t y0 = std::min(saturate<std::size_t>(std::floor(y)), height - 1);
    const std::size_t y1 = std::min(saturate<std::size_t>(std::ceil(y)), height - 1);
    const double f = y - double(y0);
    const std::uint8_t* r0 = image.data() + y0 * width;
    const std::uint8_t* r1 = image.data() + y1 * width;
    for (std::size_t x = 0; x < width; ++x) *o++ = double(r0[x]) * (1.0 - f) + double(r1[x]) * f;
  }
  return out;
}

// A mask without a non-zero byte gives nullopt, which keeps an empty mask apart from a box of the
// single pixel (0, 0).
std::optional<BBox> find_mask_bounding_box(std::span<const std::uint8_t> mask, std::size_t height, std::size_t width) {
  require_buffer(mask.size(), height, width, "mask");
  std::optional<BBox> box;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = mask.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      if (!row[x]) continue;
      const auto xi = static_cast<std::int32_t>(x), yi = static_cast<std::int32_t>(y);
      if (!box) {
        box = BBox{yi, yi, xi, xi};
        continue;
      }
      box->y_min = std::min(box->y_min, yi);
      box->y_max = std::max(box->y_max, yi);
      box->x_min = std::min(box->x_min, xi);
      box->x_max = std::max(box->x_max, xi);
    }
  }
  return box;
}

// The end is one past the run: values 0, 5, 5, 0, 7 give (1, 3) and (4, 5). A run reaching the
// last value ends at n.
std::vector<std::pair<std::size_t, std::size_t>> find_segments(std::span<const std::uint8_t> values) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < n;) {
    if (!values[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && values[j]) ++j;
    out.emplace_back(i, j);
    i = j;
  }
  return out;
}

// Darker means stronger: gray 0 maps to max_power and 255 to min_power, both scaled by step_power.
// Pixels off the image or with zero alpha give 0, not min_power.
std::vector<std::uint8_t> compute_power_values(std::span<const std::uint8_t> gray, std::span<const std::uint8_t> alpha,
                                               std::size_t height, std::size_t width, std::span<const Pixel> line,
                                               double min_power, double max_power, double step_power,
                                               std::uint64_t levels) {
  require_buffer(gray.size(), height, width, "gray");
  require_buffer(alpha.size(), height, width, "alpha");
  const double span = max_power - min_power;
  // Fewer than two levels count as two, so the divisor is at least 1.
  const double steps = double(std::max<std::uint64_t>(levels, 2) - 1);
  // One byte per gray code: the line only looks the codes up.
  std::uint8_t lut[256];
  for (int g = 0; g < 256; ++g) {
    const std::uint8_t p = round_u8(((1.0 - g / 255.0) * span + min_power) * step_power * 255.0);
    // At 256 levels the step is one byte value and quantising would change nothing.
    if (levels >= 256) {
      lut[g] = p;
    } else {
      // Snaps p to the nearest of the evenly spaced levels: with 4 levels, 100 * 3 / 255 = 1.18
      // rounds to 1 and gives 85. A low value such as 40 rounds to level 0 and so becomes zero
      // power.
      const double q = std::round(p * steps / 255.0);
      lut[g] = round_u8(q * 255.0 / steps);
    }
  }
  std::vector<std::uint8_t> out(line.size(), 0);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto [x, y] = line[i];
    if (!inside(x, y, std::int64_t(width), std::int64_t(height))) continue;
    const std::size_t k = std::size_t(y) * width + std::size_t(x);
    // Alpha acts as a switch: any non-zero value lets the full table value through.
    if (alpha[k]) out[i] = lut[gray[k]];
  }
  return out;
}

// Copies the mask bytes as they are; off-image pixels give 0, so the result stays aligned with
// line.
std::vector<std::uint8_t> sample_mask_along_line(std::span<const std::uint8_t> mask, std::size_t height,
                                                 std::size_t width, std::span<const Pixel> line) {
  require_buffer(mask.size(), height, width, "mask");
  std::vector<std::uint8_t> out(line.size(), 0);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto [x, y] = line[i];
    if (inside(x, y, std::int64_t(width), std::int64_t(height))) out[i] = mask[std::size_t(y) * width + std::size_t(x)];
  }
  return out;
}

// Spreads the samples evenly with the first on start and the last on end, whether or not the
// values are thinned.
Downsampled downsample_power_values(std::span<const std::uint8_t> values, Vec2 start, Vec2 end,
                                    double sample_interval_mm) {
  Downsampled out;
  const std::size_t n = values.size();
  if (n == 0) return out;
  const double dx = end.first - start.first, dy = end.second - start.second;
  const double length = std::hypot(dx, dy);
  auto put = [&out](std::uint8_t v, double x, double y) {
    out.values.push_back(v);
    out.xs.push_back(x);
    out.ys.push_back(y);
  };
  // One value or no length leaves no spacing to compute; this also keeps n - 1 below from being
  // zero.
  if (n == 1 || length < 1e-9) {
    put(values[0], start.first, start.second);
    return out;
  }
  const double native = length / double(n - 1);
  std::size_t m = n;
  // Up to 1.5 times the native spacing the values are kept one for one; an interval of zero or
  // less falls in this case too. Eleven values over 10 mm have spacing 1, so an interval of 1.5
  // keeps all eleven.
  bool keep = sample_interval_mm <= 1.5 * native;
  if (!keep) {
    // At least two samples, so that both ends are present and last is not zero.
    const std::uint64_t want =
        std::max<std::uint64_t>(saturate<std::uint64_t>(std::ceil(length / sample_interval_mm)), 2);
    if (want > kMaxPowerSamples)
      throw lib::ValueError("power sample count exceeds the limit of " + std::to_string(kMaxPowerSamples));
    m = static_cast<std::size_t>(want);
  }
  out.values.reserve(m);
  out.xs.reserve(m);
  out.ys.reserve(m);
  const double last = double(m - 1);
  for (std::size_t i = 0; i < m; ++i) {
    std::size_t j = i;
    // Picks an existing value, without blending, so zeros and powers stay exact. Eleven values
    // over 10 mm at interval 2 give five samples, taken from indices 0, 2, 5, 7 and 10.
    if (!keep) j = std::min(saturate<std::size_t>(std::trunc(double(i) / last * double(n - 1))), n - 1);
    put(values[j], start.first + double(i) * dx / last, start.second + double(i) * dy / last);
  }
  return out;
}

// Shortens each non-zero run in place by trim values at both ends. With trim 1 a run of three
// keeps its middle value, while a run of two is cleared.
void apply_dot_width_trim(std::span<std::uint8_t> values, std::uint64_t trim) {
  if (trim == 0) return;
  const std::size_t n = values.size();
  for (std::size_t a = 0; a < n;) {
    if (!values[a]) {
      ++a;
      continue;
    }
    std::size_t b = a;
    while (b < n && values[b]) ++b;
    const std::uint64_t len = b - a;
    if (len > 2 * trim) {
      std::fill(values.begin() + a, values.begin() + a + trim, 0);
      std::fill(values.begin() + (b - trim), values.begin() + b, 0);
    } else {
      std::fill(values.begin() + a, values.begin() + b, 0);
    }
    // Continues from the run's old end, so values just zeroed are not looked at again.
    a = b;
  }
}

// The n values split the segment into n equal cells, value i covering i / n to (i + 1) / n. Over x
// from 0 to 8 the values 0, 0, 9, 0 give 0 to 4 and 6 to 8.
std::vector<float> extract_zero_power_segments(const Vec3& start, const Vec3& end,
                                               std::span<const std::uint8_t> values) {
  std::vector<float> out;
  const std::size_t n = values.size();
  auto at = [&](std::size_t i, int k) { return start[k] + (double(i) / double(n)) * (end[k] - start[k]); };
  auto emit = [&](std::size_t h, std::size_t g, bool to_end) {
    for (int k = 0; k < 3; ++k) out.push_back(static_cast<float>(at(h, k)));
    // A run open at the last value takes the given end itself, so interpolation rounding cannot
    // shift it.
    for (int k = 0; k < 3; ++k) out.push_back(static_cast<float>(to_end ? end[k] : at(g, k)));
  };
  std::optional<std::size_t> open;
  for (std::size_t i = 0; i < n; ++i) {
    if (values[i] == 0) {
      if (!open) open = i;
    } else if (open) {
      emit(*open, i, false);
      open.reset();
    }
  }
  if (open) emit(*open, n, true);
  return out;
}

// Uses the same n equal cells as extract_zero_power_segments. Over x from 0 to 8 the values 255,
// 255, 0, 51 append 0 to 4 with power 1.0 and 6 to 8 with 0.2, and the result is 4.
std::size_t extract_overlay_segments(const Vec3& start, const Vec3& end, std::span<const std::uint8_t> values,
                                     std::int32_t tag, std::vector<float>& positions, std::vector<float>& attributes) {
  const std::size_t n = values.size();
  if (n == 0) return 0;
  Vec3 step;
  for (int k = 0; k < 3; ++k) step[k] = (end[k] - start[k]) / double(n);
  auto point = [&](std::size_t i) {
    return Vec3{start[0] + double(i) * step[0], start[1] + double(i) * step[1], start[2] + double(i) * step[2]};
  };
  const float t = static_cast<float>(tag);
  std::size_t count = 0;
  auto emit = [&](const Vec3& a, const Vec3& b, float f) {
    for (int k = 0; k < 3; ++k) positions.push_back(static_cast<float>(a[k]));
    for (int k = 0; k < 3; ++k) positions.push_back(static_cast<float>(b[k]));
    // Both vertices get the same four floats, so positions grows by three floats per vertex and
    // attributes by four, and the two lists stay in step.
    for (int v = 0; v < 2; ++v) attributes.insert(attributes.end(), {f, t, 0.0f, 1.0f});
    count += 2;
  };
  bool firing = false;
  Vec3 from{};
  float f = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t v = values[i];
    if (v) {
      const float fv = static_cast<float>(v) / 255.0f;
      if (!firing) {
        from = point(i);
        f = fv;
        firing = true;
      } else if (fv != f) {
        // The power changed without a gap: the same point closes the old segment and opens the new
        // one, so they meet exactly.
        const Vec3 p = point(i);
        emit(from, p, f);
        from = p;
        f = fv;
      }
    } else if (firing) {
      emit(from, point(i), f);
      firing = false;
    }
  }
  if (firing) emit(from, end, f);
  return count;
}

}  // namespace tolvik::image::scan
