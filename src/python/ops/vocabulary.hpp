#pragma once
// Python boxes of the command vocabulary and the machine modes, shared by
// every binding that takes or returns them.
#include <nanobind/nanobind.h>

#include <cstdint>

#include "ops/enums.hpp"
#include "ops/state.hpp"

namespace tolvik::py {

namespace nb = nanobind;

struct CommandTypeBox {
  std::uint8_t code;
};
struct CommandCategoryBox {
  std::uint8_t code;
};
struct SectionTypeBox {
  std::uint8_t code;
};
struct RasterModeBox {
  std::uint8_t code;
};
struct CoolantModeBox {
  std::uint8_t code;
};
struct AirAssistModeBox {
  std::uint8_t code;
};
struct HeadCoolantModeBox {
  std::uint8_t code;
};
struct PowerModeBox {
  std::uint8_t code;
};

// New member objects from core values.
inline nb::object to_py(ops::CommandType v) { return nb::cast(CommandTypeBox{static_cast<std::uint8_t>(v)}); }
inline nb::object to_py(ops::CommandCategory v) {
  return nb::cast(CommandCategoryBox{static_cast<std::uint8_t>(v)});
}
inline nb::object to_py(ops::SectionType v) { return nb::cast(SectionTypeBox{static_cast<std::uint8_t>(v)}); }
inline nb::object to_py(ops::RasterMode v) { return nb::cast(RasterModeBox{static_cast<std::uint8_t>(v)}); }
inline nb::object to_py(ops::CoolantMode v) { return nb::cast(CoolantModeBox{static_cast<std::uint8_t>(v)}); }
inline nb::object to_py(ops::AirAssistMode v) { return nb::cast(AirAssistModeBox{static_cast<std::uint8_t>(v)}); }
inline nb::object to_py(ops::HeadCoolantMode v) {
  return nb::cast(HeadCoolantModeBox{static_cast<std::uint8_t>(v)});
}
inline nb::object to_py(ops::PowerMode v) { return nb::cast(PowerModeBox{static_cast<std::uint8_t>(v)}); }

// Members of the class or the argument error "argument '<name>': ...".
ops::CommandType to_command_type(const char* name, nb::handle obj);
ops::SectionType to_section_type(const char* name, nb::handle obj);
ops::RasterMode to_raster_mode(const char* name, nb::handle obj);
ops::CoolantMode to_coolant_mode(const char* name, nb::handle obj);
ops::AirAssistMode to_air_assist_mode(const char* name, nb::handle obj);
ops::HeadCoolantMode to_head_coolant_mode(const char* name, nb::handle obj);
ops::PowerMode to_power_mode(const char* name, nb::handle obj);

// Adds the StateBlock class to tolvik.ops.types (weak no-op until it is bound).
void add_ops_types_state_block(nb::module_& types);

}  // namespace tolvik::py
