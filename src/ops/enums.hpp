#pragma once
// The command vocabulary: one-byte command codes, their categories, and the
// two qualifiers of section markers.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvik::ops {

// The codes leave gaps on purpose: they are stored in the array form and
// exchanged with Python as integers.
enum class CommandType : std::uint8_t {
  MoveTo = 1,
  LineTo = 2,
  ArcTo = 3,
  ScanLine = 4,
  Dwell = 5,
  BezierTo = 6,
  QuadraticBezierTo = 7,
  SetPower = 10,
  SetFeedRate = 11,
  SetRapidRate = 12,
  SetHead = 15,
  SetFrequency = 16,
  SetPulseWidth = 17,
  SetSpindleRpm = 18,
  SetCoolant = 20,
  SetAirAssist = 21,
  SetHeadCoolant = 22,
  SetPowerMode = 23,
  JobStart = 100,
  JobEnd = 101,
  LayerStart = 102,
  LayerEnd = 103,
  WorkpieceStart = 104,
  WorkpieceEnd = 105,
  OpsSectionStart = 106,
  OpsSectionEnd = 107,
  StateBlockStart = 108,
  StateBlockEnd = 109,
};

enum class CommandCategory : std::uint8_t { Moving = 0, State = 1, Marker = 2 };
enum class SectionType : std::uint8_t { VectorOutline = 0, RasterFill = 1 };
// Code 0 is "no mode" where a mode is optional; it is never a RasterMode.
enum class RasterMode : std::uint8_t { VariablePower = 1, ConstantPower = 2, DepthMap = 3, Dither = 4 };

inline constexpr int kCommandTypeCount = 28;
// Every command type in code order.
extern const std::array<CommandType, kCommandTypeCount> kAllCommandTypes;

bool is_command_type(std::uint8_t code) noexcept;
// Defined for the 28 codes only.
CommandCategory category(CommandType t) noexcept;
// "MOVE_TO"
const char* display_name(CommandType t) noexcept;
// "MoveTo"
const char* variant_name(CommandType t) noexcept;
// Exact, case-sensitive display names only.
std::optional<CommandType> command_type_from_name(std::string_view name) noexcept;
std::optional<CommandType> try_command_type(std::uint8_t code) noexcept;
// "No discriminant in enum `CommandType` matches the value `8`"
std::string no_discriminant_message(const char* enum_name, long long value);
// The code itself, or lib::ValueError with no_discriminant_message.
CommandType try_from_primitive(std::uint8_t code);

const char* display_name(SectionType t) noexcept;
const char* variant_name(SectionType t) noexcept;
std::optional<SectionType> section_type_from_name(std::string_view name) noexcept;
const char* display_name(RasterMode m) noexcept;
const char* variant_name(RasterMode m) noexcept;
// 1..4, or absent (0 included).
std::optional<RasterMode> try_raster_mode(std::uint8_t code) noexcept;

}  // namespace tolvik::ops
