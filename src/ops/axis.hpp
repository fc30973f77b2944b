#pragma once
// Axes of a multi-axis machine as a bit set; commands carry extra-axis values
// keyed by it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvik::ops {

struct Axis {
  std::uint8_t bits = 0;

  static constexpr std::uint8_t kX = 1, kY = 2, kZ = 4, kA = 8, kB = 16, kC = 32, kU = 64;
  // Every named flag; the top bit has no name.
  static constexpr std::uint8_t kAll = 127;
  static constexpr Axis X() { return {kX}; }
  static constexpr Axis Y() { return {kY}; }
  static constexpr Axis Z() { return {kZ}; }
  static constexpr Axis A() { return {kA}; }
  static constexpr Axis B() { return {kB}; }
  static constexpr Axis C() { return {kC}; }
  static constexpr Axis U() { return {kU}; }

  constexpr Axis operator|(Axis o) const { return {static_cast<std::uint8_t>(bits | o.bits)}; }
  constexpr Axis operator&(Axis o) const { return {static_cast<std::uint8_t>(bits & o.bits)}; }
  constexpr Axis operator^(Axis o) const { return {static_cast<std::uint8_t>(bits ^ o.bits)}; }
  // Keeps only the named bits.
  constexpr Axis operator~() const { return {static_cast<std::uint8_t>(~bits & kAll)}; }
  constexpr bool operator==(const Axis&) const = default;
  constexpr bool empty() const { return bits == 0; }
  // Exactly one bit set (the unnamed bit alone counts).
  constexpr bool is_single() const { return bits != 0 && (bits & (bits - 1)) == 0; }

  // The letter of a single named axis, else nothing.
  std::optional<char> letter() const;
  // "Axis(X | Z)", "Axis(0x0)", "Axis(X | 0x80)"
  std::string debug() const;
  // The letter for a single named axis, else debug().
  std::string label() const;
  // The named single axes set, in flag order.
  std::vector<Axis> single_axes() const;
  // Throws the MultiAxis error unless is_single().
  void assert_single_axis() const;
  // "X".."U" exactly (one upper-case letter).
  static std::optional<Axis> from_letter(std::string_view name);
};

// Extra-axis values of a command, in the order given.
using AxisValues = std::vector<std::pair<Axis, double>>;

}  // namespace tolvik::ops
