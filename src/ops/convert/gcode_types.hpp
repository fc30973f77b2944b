/*
 * Plain value records whose member initialisers act as the defaults of a job. read_encode_context
 * starts from a freshly built EncodeContext, so a field absent from the JSON keeps its
 * initialiser. GcodeDialectSpec is not part of that document and reaches the encoder as a separate
 * argument.
 */
#pragma once
// The records the G-code encoder reads: the controller dialect (how lines are
// spelled) and the encode context (what the job and machine are).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvik::ops::convert {

struct GcodeDialectSpec {
  std::string laser_on = "M4 S{power:.0f}";
  std::string laser_off = "M5";
  std::string focus_laser_on;
  std::string tool_change = "T{tool_number}";
  std::string set_speed = "G1 F{speed:.0f}";
  std::string travel_move = "G0{x_cmd}{y_cmd}{z_cmd}{extra_cmd}{f_command}{s_command}";
  std::string linear_move = "G1{x_cmd}{y_cmd}{z_cmd}{extra_cmd}{f_command}{s_command}";
  std::string arc_cw = "G2{x_cmd}{y_cmd}{z_cmd} I{i} J{j}{extra_cmd}{f_command}{s_command}";
  std::string arc_ccw = "G3{x_cmd}{y_cmd}{z_cmd} I{i} J{j}{extra_cmd}{f_command}{s_command}";
  std::string bezier_cubic;
  std::string air_assist_on = "M8";
  std::string air_assist_off = "M9";
  std::string spindle_on_cw = "M3 S{rpm}";
  std::string spindle_on_ccw = "M4 S{rpm}";
  std::string spindle_off = "M5";
  std::string coolant_flood = "M8";
  std::string coolant_mist = "M7";
  std::string coolant_off = "M9";
  std::string dwell = "G4 P{seconds:.3f}";
  std::vector<std::string> preamble{"G90"};
  std::vector<std::string> postscript{"M30"};
  bool inject_wcs_after_preamble = false;
  bool can_g0_with_speed = false;
  bool omit_unchanged_coords = true;
  bool continuous_laser_mode = false;
  bool modal_feedrate = false;
  std::uint8_t gcode_precision = 3;
};

// The zero defaults never stand in for missing JSON: the reader demands all three fields.
struct LaserHeadSpec {
  std::string uid;
  std::uint32_t tool_number = 0;
  double max_power = 0.0;
};

// `name` and `code` are required in the JSON; `enabled` may be left out and is then true.
struct Macro {
  std::string name;
  std::vector<std::string> code;
  bool enabled = true;
};

using TextMap = std::unordered_map<std::string, std::string>;

// Members are in the order of the JSON array form. The keys of all_macros are read separately from
// Macro::name, and the reader does not compare the two.
struct MacroTable {
  std::optional<Macro> layer_start;
  std::optional<Macro> layer_end;
  std::optional<Macro> workpiece_start;
  std::optional<Macro> workpiece_end;
  std::unordered_map<std::string, Macro> all_macros;
};

// Member order matches the positions of the JSON array form, so a reordering here must be matched
// in the reader.
struct EncodeContext {
  std::uint8_t gcode_precision = 3;
  double max_travel_speed = 0.0;
  double unit_scale = 1.0;
  std::string default_head_uid;
  std::vector<LaserHeadSpec> heads;
  std::string active_wcs;
  TextMap layer_wcs;
  MacroTable macros;
  TextMap path_vars;
  std::unordered_map<std::string, TextMap> layer_path_vars;
  std::unordered_map<std::string, TextMap> workpiece_path_vars;
  bool has_z_axis = true;
};

// Reads the JSON document of an encode context. Returns false with the
// reader's text ("{} at line {} column {}") in `error` on the first problem.
bool read_encode_context(std::string_view json, EncodeContext& out, std::string& error);

}  // namespace tolvik::ops::convert
