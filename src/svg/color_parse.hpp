#pragma once
// The CSS colour syntax: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba(),
// hsl()/hsla() and the colour keywords in any letter case.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvik::svg {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Surrounding white space allowed; anything else after the colour fails.
std::optional<Rgba> parse_css_color(std::string_view text);

}  // namespace tolvik::svg
