#pragma once
// Raster scan lines on a grid fixed in global millimetres, the pixels they
// cross, and the per-pixel power rows laid along them. The power-row helpers
// at the end are shared with the output encoders.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tolvik::image::scan {

using Pixel = std::pair<std::int32_t, std::int32_t>;
using Vec2 = std::pair<double, double>;
using Vec3 = std::array<double, 3>;

// Most lines or positions one call lays; more is a lib::ValueError.
inline constexpr std::int64_t kMaxScanLines = 1'000'000;
// Most samples downsample_power_values gives.
inline constexpr std::uint64_t kMaxPowerSamples = 10'000'000;

struct ScanLine {
  std::vector<Pixel> pixels;
  std::int64_t index = 0;  // perpendicular global distance index * line_interval_mm
  Vec2 start_mm{0.0, 0.0};
  Vec2 end_mm{0.0, 0.0};
  double line_interval_mm = 0.0;

  double length_mm() const;
  Vec2 direction() const;
  // Centre of pixel (px, py) projected onto the line, in image millimetres.
  Vec2 pixel_to_mm(std::int32_t px, std::int32_t py, Vec2 pixels_per_mm) const;
};

// (y_min, y_max, x_min, x_max), inclusive.
struct BBox {
  std::int32_t y_min = 0, y_max = 0, x_min = 0, x_max = 0;
};

// Pixels of the image crossed from `start` to `end` (pixel units).
std::vector<Pixel> line_pixels(Vec2 start, Vec2 end, std::int32_t width, std::int32_t height);
// A zero or non-finite interval, or more than kMaxScanLines lines, throws
// lib::ValueError; a negative interval gives no lines.
std::vector<ScanLine> generate_scan_lines(const BBox& bbox, std::int32_t width, std::int32_t height, Vec2 pixels_per_mm,
                                          double line_interval_mm, double direction_degrees, double offset_x_mm,
                                          double offset_y_mm, std::optional<Vec2> global_center_mm);
// The same lines handed to `visit` one by one in increasing index order, so
// that a caller that consumes each line holds only one line's pixels.
void for_each_scan_line(const BBox& bbox, std::int32_t width, std::int32_t height, Vec2 pixels_per_mm,
                        double line_interval_mm, double direction_degrees, double offset_x_mm, double offset_y_mm,
                        std::optional<Vec2> global_center_mm, const std::function<void(ScanLine&&)>& visit);
// (positions in mm, positions in pixel rows); errors as generate_scan_lines.
std::pair<std::vector<double>, std::vector<double>> generate_horizontal_scan_positions(
    std::int32_t y_min_px, std::int32_t y_max_px, std::int32_t height_px, Vec2 pixels_per_mm, double line_interval_mm,
    double offset_y_mm);
// Rows linearly interpolated at fractional row positions: y_coords.size() x width.
std::vector<double> resample_rows(std::span<const std::uint8_t> image, std::size_t height, std::size_t width,
                                  std::span<const double> y_coords);
std::optional<BBox> find_mask_bounding_box(std::span<const std::uint8_t> mask, std::size_t height, std::size_t width);
// [start, end) of every run of non-zero values.
std::vector<std::pair<std::size_t, std::size_t>> find_segments(std::span<const std::uint8_t> values);

// Power rows.
std::vector<std::uint8_t> compute_power_values(std::span<const std::uint8_t> gray, std::span<const std::uint8_t> alpha,
                                               std::size_t height, std::size_t width, std::span<const Pixel> line,
                                               double min_power, double max_power, double step_power,
                                               std::uint64_t num_power_levels);
std::vector<std::uint8_t> sample_mask_along_line(std::span<const std::uint8_t> mask, std::size_t height,
                                                 std::size_t width, std::span<const Pixel> line);
struct Downsampled {
  std::vector<std::uint8_t> values;
  std::vector<double> xs, ys;
};
// More than kMaxPowerSamples samples (a zero interval) throws lib::ValueError.
Downsampled downsample_power_values(std::span<const std::uint8_t> values, Vec2 start, Vec2 end,
                                    double sample_interval_mm);
void apply_dot_width_trim(std::span<std::uint8_t> values, std::uint64_t trim);
// Six f32 per run of zeros: start x, y, z, end x, y, z.
std::vector<float> extract_zero_power_segments(const Vec3& start, const Vec3& end,
                                               std::span<const std::uint8_t> values);
// Appends one vertex pair per run of equal non-zero power; returns the vertices appended.
std::size_t extract_overlay_segments(const Vec3& start, const Vec3& end, std::span<const std::uint8_t> values,
                                     std::int32_t tag, std::vector<float>& positions, std::vector<float>& attributes);

}  // namespace tolvik::image::scan
