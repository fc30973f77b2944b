/*
 * Splits a text into a leading number and a unit, and converts such a pair to millimetres or
 * pixels at a given dpi. Parsing stores the unit as written without checking it; the conversions
 * compare it with case and count a unit they do not list as pixels.
 */
#include "svg/length.hpp"

#include "lib/error.hpp"
#include "svg/number.hpp"

namespace tolvik::svg {

double SvgLength::to_mm(double dpi) const {
  if (unit == "mm") return value;
  if (unit == "cm") return value * 10.0;
  if (unit == "dm") return value * 100.0;
  if (unit == "m") return value * 1000.0;
  if (unit == "in" || unit == "inch") return value * 25.4;
  if (unit == "pt") return (value * 25.4) / 72.0;
  if (unit == "pc") return (value * 25.4) / 6.0;
  // Pixels are the one case that needs dpi here, and it must not be zero: 96 px at 96 dpi is 25.4
  // mm.
  return (value * 25.4) / dpi;
}

double SvgLength::to_px(double dpi) const {
  if (unit == "mm") return dpi * value / 25.4;
  if (unit == "cm") return dpi * value / 2.54;
  if (unit == "dm") return dpi * value / 0.254;
  if (unit == "m") return dpi * value / 0.0254;
  if (unit == "in" || unit == "inch") return dpi * value;
  if (unit == "pt") return dpi * value / 72.0;
  if (unit == "pc") return dpi * value / 6.0;
  return value;
}

SvgLength parse_svg_length(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  // Blank text is not an error but the default, 0 px.
  if (t.empty()) return {};
  std::size_t n = 0;
  while (n < t.size() && (is_digit(t[n]) || t[n] == '+' || t[n] == '-' || t[n] == '.')) ++n;
  if (n == 0) throw lib::TolvikError(lib::ErrorKind::SvgParseError, "invalid SVG length: " + std::string(text));
  const std::string_view prefix = t.substr(0, n);
  // One optional leading sign, digits with at most one point, at least one digit.
  std::size_t i = prefix[0] == '+' || prefix[0] == '-' ? 1 : 0, digits = 0, points = 0;
  bool ok = true;
  for (; i < prefix.size(); ++i) {
    if (is_digit(prefix[i]))
      ++digits;
    else if (prefix[i] == '.')
      ++points;
    else
      ok = false;
  }
  // to_double expects a validated number, so this check comes first. The scan above takes "1-2"
  // whole from "1-2mm", and the second sign refuses it here.
  if (!ok || digits == 0 || points > 1)
    throw lib::TolvikError(lib::ErrorKind::SvgParseError, "invalid SVG length value: " + std::string(text));
  SvgLength len;
  len.value = to_double(prefix);
  const std::string_view unit = trim_unicode(t.substr(n));
  // Without a unit the default px stays; "10 mm" gives mm, since the gap is trimmed.
  if (!unit.empty()) len.unit.assign(unit);
  return len;
}

}  // namespace tolvik::svg
