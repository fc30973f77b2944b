/*
 * Converts axis bit sets to letters and text, and single letters back to bit sets. Bit i stands
 * for entry i of one letter table throughout, so the table has to keep the order of the flag
 * constants.
 */
#include "ops/axis.hpp"

#include <cstdio>

#include "lib/error.hpp"

namespace tolvik::ops {

namespace {
constexpr char kLetters[] = {'X', 'Y', 'Z', 'A', 'B', 'C', 'U'};
}

std::optional<char> Axis::letter() const {
  if (!is_single()) return std::nullopt;
  for (int i = 0; i < 7; ++i)
    if (bits == (1u << i)) return kLetters[i];
  // Reached for the top bit alone: is_single() accepts it, but no letter matches.
  return std::nullopt;
}

std::string Axis::debug() const {
  std::string flags;
  for (int i = 0; i < 7; ++i) {
    if (bits & (1u << i)) {
      if (!flags.empty()) flags += " | ";
      flags += kLetters[i];
    }
  }
  // Set bits without a letter: 0x81 prints X and then 0x80. An empty set also takes the branch
  // below, so it prints 0x0 instead of empty parentheses.
  unsigned rest = bits & ~kAll & 0xffu;
  if (rest != 0 || flags.empty()) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%x", rest);
    if (!flags.empty()) flags += " | ";
    flags += hex;
  }
  return "Axis(" + flags + ")";
}

std::string Axis::label() const {
  if (auto c = letter()) return std::string(1, *c);
  return debug();
}

std::vector<Axis> Axis::single_axes() const {
  std::vector<Axis> out;
  for (int i = 0; i < 7; ++i)
    if (bits & (1u << i)) out.push_back(Axis{static_cast<std::uint8_t>(1u << i)});
  return out;
}

void Axis::assert_single_axis() const {
  if (!is_single()) throw lib::TolvikError::multi_axis(bits);
}

std::optional<Axis> Axis::from_letter(std::string_view name) {
  if (name.size() != 1) return std::nullopt;
  for (int i = 0; i < 7; ++i)
    if (name[0] == kLetters[i]) return Axis{static_cast<std::uint8_t>(1u << i)};
  return std::nullopt;
}

}  // namespace tolvik::ops
