/*
 * Turns one-byte command codes into names and categories and back, and does the same by name or
 * code for section types and raster modes. A 256-entry table built at compile time holds the
 * command data. The list in code order is derived from that table, and lookup by name walks the
 * list, so a new command needs its enum value, its table row and a matching kCommandTypeCount.
 * Lookups by name or code report an unknown input as an empty optional, except try_from_primitive,
 * which throws.
 */
#include "ops/enums.hpp"

#include "lib/error.hpp"

namespace tolvik::ops {

namespace {

struct Entry {
  const char* display;
  const char* variant;
  CommandCategory category;
};

// Indexed by code; a null display name marks a code that is no command.
struct Table {
  // One entry for each value a byte can hold, so indexing by a std::uint8_t cannot run past the
  // end. Entries not set below keep null names and category 0, which equals Moving; only the null
  // display name tells a gap from a command.
  Entry e[256] = {};
  constexpr Table() {
    using C = CommandCategory;
    auto set = [this](int code, const char* d, const char* v, C c) { e[code] = {d, v, c}; };
    set(1, "MOVE_TO", "MoveTo", C::Moving);
    set(2, "LINE_TO", "LineTo", C::Moving);
    set(3, "ARC_TO", "ArcTo", C::Moving);
    set(4, "SCAN_LINE", "ScanLine", C::Moving);
    set(5, "DWELL", "Dwell", C::State);
    set(6, "BEZIER_TO", "BezierTo", C::Moving);
    set(7, "QUADRATIC_BEZIER_TO", "QuadraticBezierTo", C::Moving);
    set(10, "SET_POWER", "SetPower", C::State);
    set(11, "SET_FEED_RATE", "SetFeedRate", C::State);
    set(12, "SET_RAPID_RATE", "SetRapidRate", C::State);
    set(15, "SET_HEAD", "SetHead", C::State);
    set(16, "SET_FREQUENCY", "SetFrequency", C::State);
    set(17, "SET_PULSE_WIDTH", "SetPulseWidth", C::State);
    set(18, "SET_SPINDLE_RPM", "SetSpindleRpm", C::State);
    set(20, "SET_COOLANT", "SetCoolant", C::State);
    set(21, "SET_AIR_ASSIST", "SetAirAssist", C::State);
    set(22, "SET_HEAD_COOLANT", "SetHeadCoolant", C::State);
    set(23, "SET_POWER_MODE", "SetPowerMode", C::State);
    set(100, "JOB_START", "JobStart", C::Marker);
    set(101, "JOB_END", "JobEnd", C::Marker);
    set(102, "LAYER_START", "LayerStart", C::Marker);
    set(103, "LAYER_END", "LayerEnd", C::Marker);
    set(104, "WORKPIECE_START", "WorkpieceStart", C::Marker);
    set(105, "WORKPIECE_END", "WorkpieceEnd", C::Marker);
    set(106, "OPS_SECTION_START", "OpsSectionStart", C::Marker);
    set(107, "OPS_SECTION_END", "OpsSectionEnd", C::Marker);
    set(108, "STATE_BLOCK_START", "StateBlockStart", C::Marker);
    set(109, "STATE_BLOCK_END", "StateBlockEnd", C::Marker);
  }
};

constexpr Table kTable{};

const Entry& entry(CommandType t) { return kTable.e[static_cast<std::uint8_t>(t)]; }

// Derived from the table, so the codes are listed in one place only.
constexpr std::array<CommandType, kCommandTypeCount> in_code_order() {
  // The number of set calls above must equal kCommandTypeCount: with a row too few, the last
  // element would stay code 0, whose null name command_type_from_name would then compare.
  std::array<CommandType, kCommandTypeCount> out{};
  std::size_t n = 0;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int code = 0; code < 256; ++code)
    if (kTable.e[code].display) out[n++] = static_cast<CommandType>(code);
  return out;
}

}  // namespace

const std::array<CommandType, kCommandTypeCount> kAllCommandTypes = in_code_order();

bool is_command_type(std::uint8_t code) noexcept { return kTable.e[code].display != nullptr; }
CommandCategory category(CommandType t) noexcept { return entry(t).category; }
const char* display_name(CommandType t) noexcept { return entry(t).display; }
const char* variant_name(CommandType t) noexcept { return entry(t).variant; }

std::optional<CommandType> command_type_from_name(std::string_view name) noexcept {
  // Walks the listed commands rather than the whole table, so no null name reaches the comparison.
  for (CommandType t : kAllCommandTypes)
    if (name == display_name(t)) return t;
  return std::nullopt;
}

std::optional<CommandType> try_command_type(std::uint8_t code) noexcept {
  if (!is_command_type(code)) return std::nullopt;
  return static_cast<CommandType>(code);
}

std::string no_discriminant_message(const char* enum_name, long long value) {
  return std::string("No discriminant in enum `") + enum_name + "` matches the value `" + std::to_string(value) +
         "`";
}

// Code 8, for example, falls in the gap between 7 and 10, so it throws.
CommandType try_from_primitive(std::uint8_t code) {
  if (auto t = try_command_type(code)) return *t;
  throw lib::ValueError(no_discriminant_message("CommandType", code));
}

const char* display_name(SectionType t) noexcept {
  return t == SectionType::RasterFill ? "RASTER_FILL" : "VECTOR_OUTLINE";
}
const char* variant_name(SectionType t) noexcept { return t == SectionType::RasterFill ? "RasterFill" : "VectorOutline"; }

std::optional<SectionType> section_type_from_name(std::string_view name) noexcept {
  if (name == "VECTOR_OUTLINE") return SectionType::VectorOutline;
  if (name == "RASTER_FILL") return SectionType::RasterFill;
  return std::nullopt;
}

const char* display_name(RasterMode m) noexcept {
  static const char* names[] = {"VARIABLE_POWER", "CONSTANT_POWER", "DEPTH_MAP", "DITHER"};
  // Modes start at 1 and the array at 0: DepthMap is 3 and reads names[2]. The order of the names
  // must follow the enum, and the mode must be one of its four values.
  return names[static_cast<int>(m) - 1];
}
const char* variant_name(RasterMode m) noexcept {
  static const char* names[] = {"VariablePower", "ConstantPower", "DepthMap", "Dither"};
  return names[static_cast<int>(m) - 1];
}

std::optional<RasterMode> try_raster_mode(std::uint8_t code) noexcept {
  if (code < 1 || code > 4) return std::nullopt;
  return static_cast<RasterMode>(code);
}

}  // namespace tolvik::ops
