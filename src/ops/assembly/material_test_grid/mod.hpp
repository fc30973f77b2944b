#pragma once
// The laser material test grid: cells of varying power, speed, passes or scan
// offset fitted into an area with a label margin, burned fastest first.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "geo/shape/text.hpp"
#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::material_test_grid {

// Bounds on what one grid may ask for; more is a lib::ValueError naming the limit.
inline constexpr std::uint32_t kMaxGridSide = 10'000;         // rows, columns
inline constexpr std::uint64_t kMaxPasses = 10'000;           // passes of one cell
inline constexpr std::uint64_t kMaxFillLines = 1'000'000;     // fill lines of one cell pass
inline constexpr std::uint32_t kMaxSpeedLabelPrecision = 20;  // decimals of a printed speed

struct MaterialTestGridSpec final : Assembler {
  std::pair<double, double> size_mm{0.0, 0.0};
  std::uint32_t cols = 5;
  std::uint32_t rows = 5;
  double min_speed = 100.0, max_speed = 500.0;
  double min_power = 10.0, max_power = 100.0;
  std::uint32_t min_passes = 1, max_passes = 5;
  double fixed_speed = 1000.0;
  double fixed_power = 50.0;
  double shape_size = 10.0;
  double spacing = 2.0;
  double line_interval_mm = 0.1;
  std::string mode = "engrave";
  std::string grid_mode = "Power vs Speed";
  bool include_labels = true;
  double label_power = 0.1;  // fraction
  std::int32_t label_speed = 1000;
  double min_offset = -0.5, max_offset = 0.5;
  std::string speed_unit_label = "mm/min";
  double speed_label_factor = 1.0;
  std::uint32_t speed_label_precision = 0;

  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return "material_test_grid"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<MaterialTestGridSpec>(*this); }
  std::any as_any() const override { return this; }

  // Every field equal; floats by IEEE equality.
  bool operator==(const MaterialTestGridSpec& other) const;
};

// The grid's trace attributes.
trace::MetaMap build_attrs(const MaterialTestGridSpec& spec);

// Appends the grid to the tracelet with its trace events; the first and
// last cell's corners as poses. Throws lib::ValueError (before appending
// anything) when the grid exceeds one of the bounds above.
Poses generate_material_test_grid(const MaterialTestGridSpec& spec, Tracelet& tracelet, const State& state);

// Appends the outline of `text` (anchor 0: starts at x, 1: centred, 2: ends at
// x), mirrored in y, rotated about its origin, then moved to (x, y). Nothing
// when the text has no outline.
void add_text_label(Ops& ops, std::string_view text, const geo::shape::text::FontConfig& font, std::uint8_t anchor,
                    double x, double y, double rotation_deg);

}  // namespace tolvik::ops::assembly::material_test_grid
