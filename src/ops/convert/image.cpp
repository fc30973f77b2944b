/*
 * Turns pixel buffers into move_to commands followed by scan_to or line_to. single_pass finds the
 * covered box, lays scan lines over it, and for each line takes bytes from a `read` callback and
 * hands them to an `emit` callback; the mask, line and power constructors differ in those two.
 * Lines with an odd index run backwards, so the head sweeps to and fro. Positions stay in image
 * millimetres until a command is written, where y is mirrored as height_mm - y. The multi-pass
 * functions cut a gray image into one mask per depth level and send each through from_mask_lines.
 */
#include "ops/convert/image.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "image/numeric.hpp"
#include "lib/error.hpp"

namespace tolvik::ops::convert::image {

namespace scan = tolvik::image::scan;
using tolvik::image::round_saturate;
using tolvik::image::round_u8;
using tolvik::image::saturate;

namespace {

using Run = std::pair<std::size_t, std::size_t>;

// The buffer must hold the image's pixels before any of them is read.
void require_pixels(std::span<const std::uint8_t> buf, std::uint64_t height, std::uint64_t width, const char* what) {
  // On overflow `n` holds the wrapped product, so that test has to come first: 2^33 by 2^31 wraps
  // to 0, and any buffer would then seem long enough. A longer buffer is accepted.
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(height, width, &n) || buf.size() < n)
    throw lib::ValueError(std::string(what) + " buffer shorter than height * width");
}

// Scan lines address pixels with 32-bit coordinates.
void require_sides(std::uint64_t height, std::uint64_t width) {
  // Both sides are cast to int32_t in single_pass, and this limit keeps those casts exact.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  if (height > kMax || width > kMax)
    throw lib::ValueError("image side exceeds the limit of " + std::to_string(kMax) + " pixels");
}

// The power is a fraction of full scale: 1.0 gives 255 and 0.2 gives 51.
std::uint8_t power_byte(double step_power) { return round_u8(step_power * 255.0); }

// Pixels to shave off each end of every fired run for the spot's width.
std::uint64_t line_trim(const ScanLine& line, Vec2 ppm, double dot_width_correction_mm) {
  // Written as a negation so that NaN is also treated as no correction.
  if (!(dot_width_correction_mm > 0.0)) return 0;
  const std::size_t n = line.pixels.size();
  double density = 0.0;
  // The density is pixel steps per millimetre over the whole line, and the result serves every run
  // on it. If 11 pixels span 1.1 mm, it is 10 / 1.1 = 9.09, and a correction of 0.2 mm gives 1.82,
  // rounded to 2. A line of one pixel, or of almost no length, keeps density 0 and is not trimmed.
  if (n >= 2) {
    const Endpoints e = line_endpoints_mm(line, ppm);
    const double len = std::hypot(e.end_x - e.start_x, e.end_y - e.start_y);
    if (len >= 1e-9) density = double(n - 1) / len;
  }
  return round_saturate<std::uint64_t>(density * dot_width_correction_mm);
}

// Gives the outer edges of a stretch of pixels, not their centres, by pushing both ends out half a
// pixel along the line.
Endpoints endpoints_between(const ScanLine& line, const scan::Pixel& first, const scan::Pixel& last, Vec2 ppm) {
  const double dx = line.end_mm.first - line.start_mm.first, dy = line.end_mm.second - line.start_mm.second;
  Vec2 p = line.start_mm, q = line.start_mm;
  // Fallback for a line without length, whose direction would be undefined: both ends sit at
  // start_mm and the stretch is one pixel wide along x.
  double ax = 1.0, ay = 0.0;
  if (std::hypot(dx, dy) >= 1e-9) {
    p = line.pixel_to_mm(first.first, first.second, ppm);
    q = line.pixel_to_mm(last.first, last.second, ppm);
    const Vec2 u = line.direction();
    ax = std::abs(u.first);
    ay = std::abs(u.second);
  }
  // Half a pixel on each axis, weighted by the line's direction. At 10 pixels per mm and direction
  // (0.6, 0.8), hx is 0.03 and hy is 0.04.
  double hx = 0.5 / ppm.first * ax, hy = 0.5 / ppm.second * ay;
  // Flips the sign when the stretch runs towards smaller coordinates, so that it still grows
  // outwards: with hx 0.05, x from 5 to 2 becomes 5.05 to 1.95. Equal coordinates keep the
  // positive sign, so a single pixel yields the same ends whichever way it is asked for.
  if (p.first > q.first) hx = -hx;
  if (p.second > q.second) hy = -hy;
  return {p.first - hx, p.second - hy, q.first + hx, q.second + hy};
}

// Runs of non-zero bytes, last first when the line is reversed.
std::vector<Run> runs(std::span<const std::uint8_t> bytes, bool reversed) {
  // Each run is a half-open index pair: 0 7 7 0 9 gives (1,3) and (4,5). Reversal changes only the
  // order of the runs; the indices still count from the line's start.
  std::vector<Run> r = scan::find_segments(bytes);
  if (reversed) std::reverse(r.begin(), r.end());
  return r;
}

// One whole-line stretch: move to its first end and scan to the other.
void emit_whole_line(Ops& ops, const ScanLine& line, std::vector<std::uint8_t> bytes, bool reversed, Vec2 ppm,
                     double height_mm, double z) {
  const Endpoints e = line_endpoints_mm(line, ppm);
  double sx = e.start_x, sy = e.start_y, ex = e.end_x, ey = e.end_y;
  // Bytes and ends must be turned together, so that each byte stays over the pixel it came from.
  if (reversed) {
    std::reverse(bytes.begin(), bytes.end());
    std::swap(sx, ex);
    std::swap(sy, ey);
  }
  ops.move_to(sx, height_mm - sy, z);
  ops.scan_to(ex, height_mm - ey, z, std::move(bytes));
}

// True for an empty span as well, so single_pass also drops a line for which `read` returns
// nothing.
bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The frame of the single-pass constructors: the coverage buffer's box, the
// lines over it, and `emit(line, reversed)` for every line it gives bytes for.
template <class Read, class Emit>
void single_pass(Ops& ops, std::span<const std::uint8_t> coverage, std::uint64_t height, std::uint64_t width,
                 Vec2 ppm, double offset_x_mm, double offset_y_mm, double line_interval_mm, double angle, Read&& read,
                 Emit&& emit) {
  // An empty image leaves `ops` unchanged and raises no error.
  if (height == 0 || width == 0) return;
  require_sides(height, width);
  const std::optional<scan::BBox> box = scan::find_mask_bounding_box(coverage, height, width);
  if (!box) return;
  // Taken from the full image, not from the box, so the mirrored y does not depend on where the
  // covered pixels lie.
  const double height_mm = double(height) / ppm.second;
  // Lines are consumed as they are laid: only one line's pixels are held at a time.
  scan::for_each_scan_line(*box, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), ppm,
                           line_interval_mm, angle, offset_x_mm, offset_y_mm, std::nullopt, [&](ScanLine&& line) {
                             if (line.pixels.empty()) return;
                             // `read` has to return one byte per pixel of the line, because the
                             // emitters use positions in these bytes as indices into line.pixels.
                             std::vector<std::uint8_t> bytes = read(line);
                             if (all_zero(bytes)) return;
                             emit(ops, line, std::move(bytes), (line.index & 1) != 0, height_mm);
                           });
}

}  // namespace

Endpoints line_endpoints_mm(const ScanLine& line, Vec2 ppm) {
  // front and back are undefined on an empty vector, so an empty line yields all zeros instead.
  if (line.pixels.empty()) return {};
  return endpoints_between(line, line.pixels.front(), line.pixels.back(), ppm);
}

// `end` is exclusive, and first < end <= pixels.size() must hold. For a reversed line the two
// pixels are swapped before the half-pixel extension, so that it still points outwards.
Endpoints segment_endpoints_mm(const ScanLine& line, std::size_t first, std::size_t end, bool reversed, Vec2 ppm) {
  const scan::Pixel& a = line.pixels[first];
  const scan::Pixel& b = line.pixels[end - 1];
  return reversed ? endpoints_between(line, b, a, ppm) : endpoints_between(line, a, b, ppm);
}

// Expects bytes, `start` and `end` in forward order even when `reversed` is set, and does the
// turning itself after sampling. That way both directions sample the same positions.
void emit_downsampled_scan(Ops& ops, std::span<const std::uint8_t> bytes, bool reversed, Vec2 start, Vec2 end,
                           double sample_interval_mm, double height_mm) {
  scan::Downsampled d = scan::downsample_power_values(bytes, start, end, sample_interval_mm);
  if (d.values.empty()) return;
  // One pixel gives one sample: it still spans its pixel from edge to edge,
  // else a lone dot would not be burned at all.
  if (d.values.size() == 1 && bytes.size() == 1) {
    if (reversed) std::swap(start, end);
    // Without length there is nothing to scan, so neither the move nor the scan is written.
    if (std::abs(end.first - start.first) < 1e-6 && std::abs(end.second - start.second) < 1e-6) return;
    ops.move_to(start.first, height_mm - start.second, 0.0);
    ops.scan_to(end.first, height_mm - end.second, 0.0, std::move(d.values));
    return;
  }
  // Values and coordinates are parallel arrays, so all three are turned together.
  if (reversed) {
    std::reverse(d.values.begin(), d.values.end());
    std::reverse(d.xs.begin(), d.xs.end());
    std::reverse(d.ys.begin(), d.ys.end());
  }
  // Both axes must agree within 1e-6 mm before the stretch is dropped: a vertical line has equal x
  // at both ends but still differs in y.
  if (std::abs(d.xs.back() - d.xs.front()) < 1e-6 && std::abs(d.ys.back() - d.ys.front()) < 1e-6) return;
  ops.move_to(d.xs.front(), height_mm - d.ys.front(), 0.0);
  ops.scan_to(d.xs.back(), height_mm - d.ys.back(), 0.0, std::move(d.values));
}

// Writes one move and one scan per run, so gaps are crossed by moves. The ends come from the
// untrimmed run; the trim affects only the power bytes. Since a run has one power and is trimmed
// at each end, a reversed line needs its endpoints swapped but not its bytes.
void process_scan_segmented(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                            std::uint64_t trim, Vec2 ppm, double height_mm, double step_power) {
  const std::uint8_t pb = power_byte(step_power);
  for (const auto& [a, b] : runs(bytes, reversed)) {
    std::vector<std::uint8_t> out(b - a, pb);
    scan::apply_dot_width_trim(out, trim);
    const Endpoints e = segment_endpoints_mm(line, a, b, reversed, ppm);
    ops.move_to(e.start_x, height_mm - e.start_y, 0.0);
    ops.scan_to(e.end_x, height_mm - e.end_y, 0.0, std::move(out));
  }
}

// Keeps the gaps as zero bytes, so the whole line is a single scan. Trimming happens in forward
// order, before emit_whole_line turns the bytes.
void process_scan_full_sweep(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                             std::uint64_t trim, Vec2 ppm, double height_mm, double step_power) {
  const std::uint8_t pb = power_byte(step_power);
  std::vector<std::uint8_t> out(bytes.size());
  std::transform(bytes.begin(), bytes.end(), out.begin(), [pb](std::uint8_t v) { return v ? pb : std::uint8_t(0); });
  scan::apply_dot_width_trim(out, trim);
  emit_whole_line(ops, line, std::move(out), reversed, ppm, height_mm, 0.0);
}

// Each run becomes one move and one line_to at height `z`. The byte values serve only to find the
// runs and carry no power.
void process_line_segmented(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                            Vec2 ppm, double height_mm, double z) {
  for (const auto& [a, b] : runs(bytes, reversed)) {
    const Endpoints e = segment_endpoints_mm(line, a, b, reversed, ppm);
    ops.move_to(e.start_x, height_mm - e.start_y, z);
    ops.line_to(e.end_x, height_mm - e.end_y, z);
  }
}

// Uses a scan instead of line_to, because a single stroke over the whole line has to carry the
// gaps: 255 on covered pixels, 0 elsewhere.
void process_line_full_sweep(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                             Vec2 ppm, double height_mm, double z) {
  std::vector<std::uint8_t> out(bytes.size());
  std::transform(bytes.begin(), bytes.end(), out.begin(), [](std::uint8_t v) { return v ? 255 : 0; });
  emit_whole_line(ops, line, std::move(out), reversed, ppm, height_mm, z);
}

void process_power_segmented(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                             std::uint64_t trim, Vec2 ppm, double sample_interval_mm, double height_mm) {
  for (const auto& [a, b] : runs(bytes, reversed)) {
    // `false` is passed on purpose: emit_downsampled_scan wants the forward ends and applies
    // `reversed` itself, so passing it here too would turn the run twice.
    const Endpoints e = segment_endpoints_mm(line, a, b, false, ppm);
    // A copy, because trimming works in place and `bytes` is a read-only view.
    std::vector<std::uint8_t> out(bytes.begin() + std::ptrdiff_t(a), bytes.begin() + std::ptrdiff_t(b));
    scan::apply_dot_width_trim(out, trim);
    emit_downsampled_scan(ops, out, reversed, {e.start_x, e.start_y}, {e.end_x, e.end_y}, sample_interval_mm,
                          height_mm);
  }
}

// Samples the line as one stretch with its zero bytes included, so gaps are swept at no power
// instead of being skipped.
void process_power_full_sweep(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                              std::uint64_t trim, Vec2 ppm, double sample_interval_mm, double height_mm) {
  const Endpoints e = line_endpoints_mm(line, ppm);
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  scan::apply_dot_width_trim(out, trim);
  emit_downsampled_scan(ops, out, reversed, {e.start_x, e.start_y}, {e.end_x, e.end_y}, sample_interval_mm,
                        height_mm);
}

// Adds to what `out` already holds. The buffer is checked before the first command is written, so
// a short mask leaves `out` as it was.
void append_mask_scan(Ops& out, std::span<const std::uint8_t> mask, std::uint64_t height, std::uint64_t width,
                      Vec2 ppm, double offset_x_mm, double offset_y_mm, double line_interval_mm, double step_power,
                      double angle, std::uint8_t scan_mode, double dot_width_correction_mm) {
  if (height != 0 && width != 0) require_pixels(mask, height, width, "mask");
  single_pass(
      out, mask, height, width, ppm, offset_x_mm, offset_y_mm, line_interval_mm, angle,
      [&](const ScanLine& line) { return scan::sample_mask_along_line(mask, height, width, line.pixels); },
      [&](Ops& ops, const ScanLine& line, std::vector<std::uint8_t> bytes, bool reversed, double height_mm) {
        const std::uint64_t trim = line_trim(line, ppm, dot_width_correction_mm);
        // Any mode value other than FULL_SWEEP is treated as segmented.
        if (scan_mode == FULL_SWEEP)
          process_scan_full_sweep(ops, line, bytes, reversed, trim, ppm, height_mm, step_power);
        else
          process_scan_segmented(ops, line, bytes, reversed, trim, ppm, height_mm, step_power);
      });
}

// No dot width trim is applied here, and every command lies at height `z`, which multi_pass_ops
// uses to place its passes.
Ops from_mask_lines(std::span<const std::uint8_t> mask, std::uint64_t height, std::uint64_t width, Vec2 ppm,
                    double offset_x_mm, double offset_y_mm, double line_interval_mm, double z, double angle,
                    std::uint8_t scan_mode) {
  if (height != 0 && width != 0) require_pixels(mask, height, width, "mask");
  Ops out;
  single_pass(
      out, mask, height, width, ppm, offset_x_mm, offset_y_mm, line_interval_mm, angle,
      [&](const ScanLine& line) { return scan::sample_mask_along_line(mask, height, width, line.pixels); },
      [&](Ops& ops, const ScanLine& line, std::vector<std::uint8_t> bytes, bool reversed, double height_mm) {
        if (scan_mode == FULL_SWEEP)
          process_line_full_sweep(ops, line, bytes, reversed, ppm, height_mm, z);
        else
          process_line_segmented(ops, line, bytes, reversed, ppm, height_mm, z);
      });
  return out;
}

std::vector<Ops> multi_pass_ops(std::span<const std::uint8_t> gray, std::uint64_t height, std::uint64_t width,
                                std::uint64_t num_depth_levels, Vec2 ppm, double offset_x_mm, double offset_y_mm,
                                double line_interval_mm, double z_step_down, double angle, double angle_increment,
                                std::uint8_t scan_mode) {
  // Checked before the empty-image return, so too large a level count throws even when there are
  // no pixels.
  if (num_depth_levels > kMaxDepthLevels)
    throw lib::ValueError("num_depth_levels exceeds the limit of " + std::to_string(kMaxDepthLevels));
  std::vector<Ops> out;
  if (height == 0 || width == 0 || num_depth_levels == 0) return out;
  require_sides(height, width);
  require_pixels(gray, height, width, "gray");
  // Cannot overflow: require_pixels has just shown that the buffer holds at least this many bytes.
  const std::size_t n = std::size_t(height) * std::size_t(width);
  const double levels = double(num_depth_levels);
  std::vector<std::int32_t> level(n);
  std::int32_t deepest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Darker means deeper: 255 gives level 0 and 0 gives the full count. With 4 levels, gray 128
    // gives 127 / 255 * 4 = 1.99, so level 2, and 254 gives 0.016, so level 1. Rounding up means
    // every pixel that is not pure white is in at least the first pass.
    level[i] = saturate<std::int32_t>(std::ceil((255.0 - double(gray[i])) / 255.0 * levels));
    deepest = std::max(deepest, level[i]);
  }
  std::vector<std::uint8_t> mask(n);
  // Levels beyond the deepest pixel hold nothing.
  const std::uint64_t last = std::min<std::uint64_t>(num_depth_levels, std::uint64_t(std::max(deepest, 0)));
  for (std::uint64_t k = 1; k <= last; ++k) {
    const auto kk = static_cast<std::int32_t>(k);
    // The masks are nested: a pixel of level 3 is set in passes 1, 2 and 3, so each pass covers
    // the same area as the one before or less.
    for (std::size_t i = 0; i < n; ++i) mask[i] = level[i] >= kk ? 1 : 0;
    // The first pass stays at the surface and the base angle. With z_step_down 0.5 and
    // angle_increment 45, the third pass lies at z -1 and is turned by 90.
    const double step = double(k - 1);
    out.push_back(from_mask_lines(mask, height, width, ppm, offset_x_mm, offset_y_mm, line_interval_mm,
                                  -z_step_down * step, angle + angle_increment * step, scan_mode));
  }
  return out;
}

// Joins the passes in the order multi_pass_ops returns them, shallowest first, so upper layers
// come before the deeper ones.
Ops from_multi_pass_image(std::span<const std::uint8_t> gray, std::uint64_t height, std::uint64_t width,
                          std::uint64_t num_depth_levels, Vec2 ppm, double offset_x_mm, double offset_y_mm,
                          double line_interval_mm, double z_step_down, double angle, double angle_increment,
                          std::uint8_t scan_mode) {
  Ops out;
  for (const Ops& pass : multi_pass_ops(gray, height, width, num_depth_levels, ppm, offset_x_mm, offset_y_mm,
                                        line_interval_mm, z_step_down, angle, angle_increment, scan_mode))
    out.extend(pass);
  return out;
}

void append_power_modulated_image(Ops& out, std::span<const std::uint8_t> gray, std::span<const std::uint8_t> alpha,
                                  std::uint64_t height, std::uint64_t width, Vec2 ppm, double offset_x_mm,
                                  double offset_y_mm, double line_interval_mm, double sample_interval_mm,
                                  double min_power, double max_power, double step_power,
                                  std::uint64_t num_power_levels, double angle, std::uint8_t scan_mode,
                                  double dot_width_correction_mm) {
  if (height != 0 && width != 0) {
    require_pixels(gray, height, width, "gray");
    require_pixels(alpha, height, width, "alpha");
  }
  // Alpha alone decides the box, so a pixel outside it is not visited however dark its gray is. A
  // line whose computed powers are all zero is dropped by single_pass.
  single_pass(
      out, alpha, height, width, ppm, offset_x_mm, offset_y_mm, line_interval_mm, angle,
      [&](const ScanLine& line) {
        return scan::compute_power_values(gray, alpha, height, width, line.pixels, min_power, max_power, step_power,
                                          num_power_levels);
      },
      [&](Ops& ops, const ScanLine& line, std::vector<std::uint8_t> bytes, bool reversed, double height_mm) {
        const std::uint64_t trim = line_trim(line, ppm, dot_width_correction_mm);
        if (scan_mode == FULL_SWEEP)
          process_power_full_sweep(ops, line, bytes, reversed, trim, ppm, sample_interval_mm, height_mm);
        else
          process_power_segmented(ops, line, bytes, reversed, trim, ppm, sample_interval_mm, height_mm);
      });
}

Ops from_mask_scan(std::span<const std::uint8_t> mask, std::uint64_t height, std::uint64_t width, Vec2 ppm,
                   double offset_x_mm, double offset_y_mm, double line_interval_mm, double step_power, double angle,
                   std::uint8_t scan_mode, double dot_width_correction_mm) {
  Ops out;
  append_mask_scan(out, mask, height, width, ppm, offset_x_mm, offset_y_mm, line_interval_mm, step_power, angle,
                   scan_mode, dot_width_correction_mm);
  return out;
}

// Starts from an empty sequence; the append form is the one to use when several images go into the
// same Ops.
Ops from_power_modulated_image(std::span<const std::uint8_t> gray, std::span<const std::uint8_t> alpha,
                               std::uint64_t height, std::uint64_t width, Vec2 ppm, double offset_x_mm,
                               double offset_y_mm, double line_interval_mm, double sample_interval_mm,
                               double min_power, double max_power, double step_power, std::uint64_t num_power_levels,
                               double angle, std::uint8_t scan_mode, double dot_width_correction_mm) {
  Ops out;
  append_power_modulated_image(out, gray, alpha, height, width, ppm, offset_x_mm, offset_y_mm, line_interval_mm,
                               sample_interval_mm, min_power, max_power, step_power, num_power_levels, angle,
                               scan_mode, dot_width_correction_mm);
  return out;
}

}  // namespace tolvik::ops::convert::image
