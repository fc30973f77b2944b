// tolvik.ops.types: the command vocabulary.
#include "ops/enums.hpp"

#include "python/bind/module.hpp"
#include "python/ops/value_class.hpp"
#include "python/ops/vocabulary.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Converts Python arguments into core command enums and fills the tolvik.ops.types module with
// four value classes and the category function. The three converters share one path:
// value_class::code_of checks that the object is an instance of the Box class, reports a mismatch
// as an error under the caller's argument name, and returns the stored byte, which is cast
// straight to the core enum. Nothing translates between the two numberings, so the codes in the
// tables of fill_ops_types must equal the values of the core enumerators.
ops::CommandType to_command_type(const char* name, nb::handle obj) {
  return static_cast<ops::CommandType>(value_class::code_of<CommandTypeBox>(name, "CommandType", obj));
}
ops::SectionType to_section_type(const char* name, nb::handle obj) {
  return static_cast<ops::SectionType>(value_class::code_of<SectionTypeBox>(name, "SectionType", obj));
}
// The check is on the class and not on the number: RasterMode.DITHER holds 4 and becomes the core
// value 4, while CommandType.SCAN_LINE, which also holds 4, is refused.
ops::RasterMode to_raster_mode(const char* name, nb::handle obj) {
  return static_cast<ops::RasterMode>(value_class::code_of<RasterModeBox>(name, "RasterMode", obj));
}

// A weak symbol gives way to a strong definition of the same function at link time without a
// duplicate symbol error.
__attribute__((weak)) void add_ops_types_state_block(Module&) {}

void fill_ops_types(Module& m) {
  nb::setattr(m, "__doc__",
              nb::str("Core enumerations for the Ops command system.\n\n"
                      "CommandType \u2014 identifies each command in a sequence (MoveTo, LineTo,\n"
                      "ArcTo, BezierTo, SetPower, SetFeedRate, JobStart, etc.).\n\n"
                      "CommandCategory \u2014 classifies commands as MOVING (changes tool position),\n"
                      "STATE (changes machine parameters), or MARKER (structural job boundaries).\n\n"
                      "SectionType \u2014 distinguishes between VECTOR_OUTLINE and RASTER_FILL sections\n"
                      "when an Ops sequence is split into logical portions.\n\n"
                      "RasterMode \u2014 identifies the power-application strategy for raster sections:\n"
                      "VARIABLE_POWER (per-pixel 8-bit), CONSTANT_POWER (uniform),\n"
                      "DEPTH_MAP (stepped Z levels), or DITHER (binary dithered mask).\n"));
  const char* mod = "tolvik.ops.types";
  // add keeps the names in a 256-entry table indexed by code, so gaps such as 8, 9 and 24 to 99
  // just stay empty strings. Codes must be unique within a class, because a repeated code would
  // overwrite the earlier name. MOVE_TO, for example, has value 1, name "MOVE_TO" and repr
  // "CommandType.MOVE_TO". The false argument sets __hash__ to None, so members can't be dict keys
  // or set elements.
  value_class::add<CommandTypeBox>(
      m, mod, "CommandType",
      {{"MOVE_TO", 1},           {"LINE_TO", 2},         {"ARC_TO", 3},          {"SCAN_LINE", 4},
       {"DWELL", 5},             {"BEZIER_TO", 6},       {"QUADRATIC_BEZIER_TO", 7}, {"SET_POWER", 10},
       {"SET_FEED_RATE", 11},    {"SET_RAPID_RATE", 12}, {"SET_HEAD", 15},       {"SET_FREQUENCY", 16},
       {"SET_PULSE_WIDTH", 17},  {"SET_SPINDLE_RPM", 18}, {"SET_COOLANT", 20},   {"SET_AIR_ASSIST", 21},
       {"SET_HEAD_COOLANT", 22}, {"SET_POWER_MODE", 23}, {"JOB_START", 100},     {"JOB_END", 101},
       {"LAYER_START", 102},     {"LAYER_END", 103},     {"WORKPIECE_START", 104}, {"WORKPIECE_END", 105},
       {"OPS_SECTION_START", 106}, {"OPS_SECTION_END", 107}, {"STATE_BLOCK_START", 108},
       {"STATE_BLOCK_END", 109}},
      false,
      {"Enumeration of all command types in an Ops sequence.\n\n"
       "Each constant represents a specific operation command such as\n"
       "``MOVE_TO``, ``LINE_TO``, ``ARC_TO``, ``SET_POWER``, etc.",
       "The raw integer value of this command type.\n\n:complexity: O(1)",
       "The uppercase name of this command type (e.g. ``\"MOVE_TO\"``, ``\"LINE_TO\"``).\n\n:complexity: O(1)",
       "String representation like ``CommandType.MOVE_TO``.\n\n:complexity: O(1)"});
  // category returns its result through to_py, which casts a CommandCategoryBox; nanobind can
  // convert only registered types, so this class must exist before category is called.
  value_class::add<CommandCategoryBox>(
      m, mod, "CommandCategory", {{"MOVING", 0}, {"STATE", 1}, {"MARKER", 2}}, false,
      {"Represents the category of a command: ``MOVING``, ``STATE``, or ``MARKER``.\n\n"
       "- **MOVING**: Commands that change the tool position (MoveTo, LineTo, ArcTo, etc.)\n"
       "- **STATE**: Commands that change machine state (SetPower, SetCutSpeed, etc.)\n"
       "- **MARKER**: Structural markers (JobStart/End, LayerStart/End, etc.)",
       "The raw integer value of this category.\n\n:complexity: O(1)",
       "The uppercase name of this category (``\"MOVING\"``, ``\"STATE\"``, or ``\"MARKER\"``).\n\n:complexity: O(1)",
       "String representation like ``CommandCategory.MOVING``.\n\n:complexity: O(1)"});
  // VECTOR_OUTLINE and CommandCategory.MOVING both hold code 0 yet compare unequal: __eq__ returns
  // NotImplemented for a foreign class, and Python then falls back to identity.
  value_class::add<SectionTypeBox>(
      m, mod, "SectionType", {{"VECTOR_OUTLINE", 0}, {"RASTER_FILL", 1}}, false,
      {"The type of an operations section: ``VECTOR_OUTLINE`` or ``RASTER_FILL``.\n\n"
       "Sections divide an Ops sequence into vector and raster portions.",
       "The raw integer value of this section type.\n\n:complexity: O(1)",
       "The uppercase name (``\"VECTOR_OUTLINE\"`` or ``\"RASTER_FILL\"``).\n\n:complexity: O(1)",
       "String representation like ``SectionType.VECTOR_OUTLINE``.\n\n:complexity: O(1)"});
  // Numbering starts at 1, so code 0 has no name here; a box holding 0 would print as
  // "RasterMode." with nothing after the dot.
  value_class::add<RasterModeBox>(
      m, mod, "RasterMode",
      {{"VARIABLE_POWER", 1}, {"CONSTANT_POWER", 2}, {"DEPTH_MAP", 3}, {"DITHER", 4}}, false,
      {"Raster engrave mode: how power is applied during raster scanning.\n\n"
       "- ``VARIABLE_POWER``: per-pixel 8-bit power (from power-modulated image)\n"
       "- ``CONSTANT_POWER``: uniform power (from mask scans)\n"
       "- ``DEPTH_MAP``: stepped Z levels (from multi-pass image)\n"
       "- ``DITHER``: binary dithered mask scan at constant power",
       "The raw integer value of this raster mode.",
       "The uppercase name (e.g. ``\"VARIABLE_POWER\"``, ``\"DITHER\"``).",
       "String representation like ``RasterMode.VARIABLE_POWER``."});
  add_ops_types_state_block(m);
  // none() lets None through to to_command_type, so it gets the same argument error naming ct as
  // any other wrong type.
  def(
      m, "category",
      [](nb::handle ct) { return to_py(ops::category(to_command_type("ct", ct))); }, nb::arg("ct").none(),
      nb::sig("def category(ct)"));
  enter_sys_modules("tolvik.ops.types", m);
}

}  // namespace tolvik::py
