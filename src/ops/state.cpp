/*
 * Returns string literals, so a caller may keep the pointer and must not free it.
 */
#include "ops/state.hpp"

namespace tolvik::ops {

const char* variant_name(CoolantMode m) noexcept {
  switch (m) {
    case CoolantMode::Off: return "Off";
    case CoolantMode::Flood: return "Flood";
    case CoolantMode::Mist: return "Mist";
  }
  // Reached only when m was cast from a number outside the three enumerators.
  return "";
}
const char* variant_name(AirAssistMode m) noexcept { return m == AirAssistMode::On ? "On" : "Off"; }
const char* variant_name(HeadCoolantMode m) noexcept { return m == HeadCoolantMode::On ? "On" : "Off"; }
const char* variant_name(PowerMode m) noexcept { return m == PowerMode::Constant ? "Constant" : "Dynamic"; }

}  // namespace tolvik::ops
