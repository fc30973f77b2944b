#pragma once
// A snapshot of the machine parameters that state commands set. Holds what
// callers pass; validates nothing.
#include <cstdint>
#include <optional>
#include <string>

namespace tolvik::ops {

enum class CoolantMode : std::uint8_t { Off = 0, Flood = 1, Mist = 2 };
enum class AirAssistMode : std::uint8_t { Off = 0, On = 1 };
enum class HeadCoolantMode : std::uint8_t { Off = 0, On = 1 };
// Dynamic scales power with head speed (M4), Constant holds it (M3).
enum class PowerMode : std::uint8_t { Dynamic = 0, Constant = 1 };

const char* variant_name(CoolantMode m) noexcept;
const char* variant_name(AirAssistMode m) noexcept;
const char* variant_name(HeadCoolantMode m) noexcept;
const char* variant_name(PowerMode m) noexcept;

struct State {
  double power = 0.0;
  std::optional<std::int32_t> feed_rate;
  std::optional<std::int32_t> rapid_rate;
  std::optional<std::string> active_head_uid;
  std::optional<std::int32_t> frequency;
  std::optional<double> pulse_width;
  std::optional<double> dwell_ms;
  std::optional<std::uint32_t> spindle_rpm;
  std::optional<CoolantMode> coolant;
  std::optional<AirAssistMode> air_assist;
  std::optional<HeadCoolantMode> head_coolant;
  std::optional<PowerMode> power_mode;

  // True when the three auxiliary modes agree (absent equals absent only).
  bool allow_rapid_change(const State& target) const noexcept {
    return coolant == target.coolant && air_assist == target.air_assist && head_coolant == target.head_coolant;
  }
};

}  // namespace tolvik::ops
