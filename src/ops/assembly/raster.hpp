#pragma once
// The raster assembler: a part's image engraved as scan lines at one angle
// (or two, cross-hatched), each pass framed as a raster-fill section.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::raster {

using part::image_source::ImageSource;

// Whole rows of a lazily read image are pulled in slabs of at most this many bytes.
inline constexpr std::uint64_t kSlabBytes = 8388608;

struct RasterSpec final : Assembler {
  std::string mode = "power_modulated";
  double line_interval_mm = 0.1;
  double sample_interval_mm = 0.05;
  double min_power = 0.0;
  double max_power = 1.0;
  double step_power = 0.1;
  std::uint64_t num_power_levels = 10;
  double angle = 0.0;
  double offset_x_mm = 0.0;
  double offset_y_mm = 0.0;
  std::string scan_mode = "segmented";
  bool cross_hatch = false;
  std::uint64_t num_depth_levels = 5;
  double z_step_down = 0.0;
  double angle_increment = 0.0;
  double dot_width_correction_mm = 0.0;
  std::optional<std::vector<std::uint8_t>> alpha;

  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return false; }
  const char* name() const override { return "raster"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<RasterSpec>(*this); }
  std::any as_any() const override { return this; }

  // Every field equal; floats by IEEE equality.
  bool operator==(const RasterSpec& other) const;
};

struct RasterResult {
  Ops ops;
  ToolPose start;
  ToolPose end;
};

// Failures: lib::TolvikError of kind Cancelled (while reading slabs) or
// ContourError; lib::ValueError for the scan-line and depth-level limits.
RasterResult assemble_raster(ImageSource& source, const std::optional<std::vector<std::uint8_t>>& alpha,
                             const RasterSpec& params, std::pair<double, double> pixels_per_mm,
                             Callbacks& callbacks);

// Where the image's columns and rows at pixels_per_mm span a size other than
// the part's (by more than half a pixel), the text of the warning that says
// how far the engraving lands from the part; empty when they agree or the
// part has no size. The rows are placed from the image's own height.
std::string image_size_mismatch(std::pair<std::uint64_t, std::uint64_t> width_height,
                                std::pair<double, double> pixels_per_mm, std::pair<double, double> size_mm);

}  // namespace tolvik::ops::assembly::raster
