#pragma once
// Raster images into Ops: scan lines laid on the global line grid over a
// mask or a grayscale image, each fired stretch a travel move plus one scan
// line (or a line cut). Output in millimetres, y up, origin at the image's
// bottom-left corner; odd grid lines run from their end to their start.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/scan.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::convert::image {

using container::Ops;
using tolvik::image::scan::ScanLine;
using Vec2 = tolvik::image::scan::Vec2;

inline constexpr std::uint8_t SEGMENTED = 0;
inline constexpr std::uint8_t FULL_SWEEP = 1;

// Each depth level builds a full mask of the image, so their number is bounded.
inline constexpr std::uint64_t kMaxDepthLevels = 1024;

struct Endpoints {
  double start_x = 0.0, start_y = 0.0, end_x = 0.0, end_y = 0.0;
};

// The points on the line level with the outer edges of its first and last
// pixel, image millimetres; a line without pixels gives zeros.
Endpoints line_endpoints_mm(const ScanLine& line, Vec2 pixels_per_mm);
// The same for pixels[first .. end); `reversed` swaps the two pixels.
Endpoints segment_endpoints_mm(const ScanLine& line, std::size_t first, std::size_t end, bool reversed,
                               Vec2 pixels_per_mm);
// Resamples the bytes from start to end and appends at most one move and one scan.
void emit_downsampled_scan(Ops& ops, std::span<const std::uint8_t> bytes, bool reversed, Vec2 start, Vec2 end,
                           double sample_interval_mm, double height_mm);

void process_scan_segmented(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                            std::uint64_t trim, Vec2 pixels_per_mm, double height_mm, double step_power);
void process_scan_full_sweep(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                             std::uint64_t trim, Vec2 pixels_per_mm, double height_mm, double step_power);
void process_line_segmented(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                            Vec2 pixels_per_mm, double height_mm, double z);
void process_line_full_sweep(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                             Vec2 pixels_per_mm, double height_mm, double z);
void process_power_segmented(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                             std::uint64_t trim, Vec2 pixels_per_mm, double sample_interval_mm, double height_mm);
void process_power_full_sweep(Ops& ops, const ScanLine& line, std::span<const std::uint8_t> bytes, bool reversed,
                              std::uint64_t trim, Vec2 pixels_per_mm, double sample_interval_mm, double height_mm);

// Buffers shorter than height * width, a side beyond the scan grid's range,
// more than kMaxDepthLevels levels, and the scan-line limits of
// image::scan throw lib::ValueError before any output.
Ops from_mask_scan(std::span<const std::uint8_t> mask, std::uint64_t height, std::uint64_t width, Vec2 pixels_per_mm,
                   double offset_x_mm, double offset_y_mm, double line_interval_mm, double step_power, double angle,
                   std::uint8_t scan_mode, double dot_width_correction_mm);
Ops from_mask_lines(std::span<const std::uint8_t> mask, std::uint64_t height, std::uint64_t width, Vec2 pixels_per_mm,
                    double offset_x_mm, double offset_y_mm, double line_interval_mm, double z, double angle,
                    std::uint8_t scan_mode);
// One mask-lines pass per depth level that holds pixels, shallowest first.
std::vector<Ops> multi_pass_ops(std::span<const std::uint8_t> gray, std::uint64_t height, std::uint64_t width,
                                std::uint64_t num_depth_levels, Vec2 pixels_per_mm, double offset_x_mm,
                                double offset_y_mm, double line_interval_mm, double z_step_down, double angle,
                                double angle_increment, std::uint8_t scan_mode);
Ops from_multi_pass_image(std::span<const std::uint8_t> gray, std::uint64_t height, std::uint64_t width,
                          std::uint64_t num_depth_levels, Vec2 pixels_per_mm, double offset_x_mm, double offset_y_mm,
                          double line_interval_mm, double z_step_down, double angle, double angle_increment,
                          std::uint8_t scan_mode);
Ops from_power_modulated_image(std::span<const std::uint8_t> gray, std::span<const std::uint8_t> alpha,
                               std::uint64_t height, std::uint64_t width, Vec2 pixels_per_mm, double offset_x_mm,
                               double offset_y_mm, double line_interval_mm, double sample_interval_mm,
                               double min_power, double max_power, double step_power, std::uint64_t num_power_levels,
                               double angle, std::uint8_t scan_mode, double dot_width_correction_mm);

// The mask-scan and power recipes appended to an Ops being built, so that a
// caller framing passes in sections moves no commands.
void append_mask_scan(Ops& out, std::span<const std::uint8_t> mask, std::uint64_t height, std::uint64_t width,
                      Vec2 pixels_per_mm, double offset_x_mm, double offset_y_mm, double line_interval_mm,
                      double step_power, double angle, std::uint8_t scan_mode, double dot_width_correction_mm);
void append_power_modulated_image(Ops& out, std::span<const std::uint8_t> gray, std::span<const std::uint8_t> alpha,
                                  std::uint64_t height, std::uint64_t width, Vec2 pixels_per_mm, double offset_x_mm,
                                  double offset_y_mm, double line_interval_mm, double sample_interval_mm,
                                  double min_power, double max_power, double step_power,
                                  std::uint64_t num_power_levels, double angle, std::uint8_t scan_mode,
                                  double dot_width_correction_mm);

}  // namespace tolvik::ops::convert::image
