#pragma once
// The fitted grid shared by the cells and the labels (layout frame, y up).
#include <cstdint>
#include <optional>
#include <string>

#include "ops/assembly/material_test_grid/mod.hpp"

namespace tolvik::ops::assembly::material_test_grid {

struct Layout {
  double margin_x = 0, margin_y = 0;
  double cell_w = 0, cell_h = 0;
  double gap_x = 0, gap_y = 0;
  double pitch_x = 0, pitch_y = 0;
  double height = 0;  // H: output y is H - layout y
  double min_c = 0, step_c = 0, min_r = 0, step_r = 0;

  double v_c(std::uint32_t c) const { return min_c + double(c) * step_c; }
  double v_r(std::uint32_t r) const { return min_r + double(r) * step_r; }
};

Layout fit_grid(const MaterialTestGridSpec& spec);

enum class GridMode : std::uint8_t { PowerVsSpeed, PowerVsPasses, SpeedVsPasses, SpeedVsOffset };
// Unrecognised texts behave as "Power vs Speed".
GridMode grid_mode_of(const std::string& text);
bool speed_columns(GridMode m);

// Records the move event of a just-appended moving command.
void record_move(Tracelet& t, bool travel, const geo::Point3& pos, const geo::Point3& prev,
                 std::optional<trace::MetaMap> meta);

// The label block (label state, value labels, titles, info) into the tracelet.
void append_labels(const MaterialTestGridSpec& spec, const Layout& layout, bool engrave, Tracelet& t,
                   const State& state);
// Label texts.
std::string row_label_text(const MaterialTestGridSpec& spec, double row_value);
std::string column_label_text(const MaterialTestGridSpec& spec, double column_value);
std::string column_title_text(const MaterialTestGridSpec& spec);
std::string row_title_text(const MaterialTestGridSpec& spec);
// "Speed: ..." or "Power: ...%" in the two passes modes.
std::optional<std::string> info_label_text(const MaterialTestGridSpec& spec);

// Throws lib::ValueError when the labels would print a speed with too many decimals.
void check_label_precision(const MaterialTestGridSpec& spec);

}  // namespace tolvik::ops::assembly::material_test_grid
