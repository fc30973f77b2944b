#pragma once
// The size and viewBox a document's root element states.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvik::svg {

struct SvgMetadata {
  std::optional<double> width;
  std::optional<double> height;
  std::string width_unit = "px";
  std::string height_unit = "px";
  std::optional<std::array<double, 4>> viewbox;

  friend bool operator==(const SvgMetadata&, const SvgMetadata&) = default;
};

// Throws TolvikError(SvgParseError) for XML errors, a root other than `svg`
// and a bad width or height; a bad viewBox is left absent.
SvgMetadata extract_svg_metadata(std::string_view text);

}  // namespace tolvik::svg
