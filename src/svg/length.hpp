#pragma once
// SVG lengths: a number and a unit, converted to millimetres or pixels.
#include <string>
#include <string_view>

namespace tolvik::svg {

struct SvgLength {
  std::string unit = "px";
  double value = 0.0;

  double to_mm(double dpi) const;
  double to_px(double dpi) const;
};

// Throws TolvikError(SvgParseError) for a text without a numeric prefix or
// whose prefix is not a number. The prefix has no exponent: 1e3mm is 1 "e3mm".
SvgLength parse_svg_length(std::string_view text);

}  // namespace tolvik::svg
