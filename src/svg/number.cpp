/*
 * Reads numbers and lengths from SVG text and writes doubles back as plain decimals. Both length
 * readers try the text as a bare number first and only then look for a unit; resolve_length also
 * knows relative units, which it measures against its context. The white-space helpers return byte
 * counts, so trimming can cut UTF-8 text without decoding it.
 */
#include "svg/number.hpp"

#include "lib/decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "svg/length.hpp"

namespace tolvik::svg {

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::size_t unicode_space_at(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // U+0085 and U+00A0, the two-byte spaces.
  if (c == 0xc2 && s.size() >= 2) {
    const auto d = static_cast<unsigned char>(s[1]);
    return d == 0x85 || d == 0xa0 ? 2 : 0;
  }
  if (s.size() < 3) return 0;
  const auto d = static_cast<unsigned char>(s[1]), e = static_cast<unsigned char>(s[2]);
  if (c == 0xe1 && d == 0x9a && e == 0x80) return 3;  // U+1680
  // U+2000 to U+200A, U+2028, U+2029 and U+202F.
  if (c == 0xe2 && d == 0x80 && ((e >= 0x80 && e <= 0x8a) || e == 0xa8 || e == 0xa9 || e == 0xaf)) return 3;
  if (c == 0xe2 && d == 0x81 && e == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && d == 0x80 && e == 0x80) return 3;  // U+3000
  return 0;
}

// A tail counts only when one space character fills it exactly. No continuation byte can start a
// match, so a longer character is never cut in the middle.
std::size_t unicode_space_before_end(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (unicode_space_at(s.substr(s.size() - n)) == n) return n;
  return 0;
}

std::string_view trim_unicode(std::string_view s) {
  while (std::size_t n = unicode_space_at(s)) s.remove_prefix(n);
  while (std::size_t n = unicode_space_before_end(s)) s.remove_suffix(n);
  return s;
}

// from_chars takes no leading plus, so the sign is removed by hand and put back at the end.
double to_double(std::string_view t) {
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  double v = 0.0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // Out of range: from_chars leaves v alone; overflow gives infinity, underflow zero.
  if (r.ec == std::errc::result_out_of_range) {
    std::size_t e = t.find_first_of("eE");
    // The sign of the exponent tells the two cases apart: 1e-400 becomes 0 and -1e400 minus
    // infinity.
    const bool tiny = e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-';
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return neg ? -v : v;
}

std::optional<double> parse_attr_number(std::string_view t) { return lib::parse_decimal(t); }

std::optional<double> parse_shape_number(std::string_view text) {
  if (auto v = parse_attr_number(text)) return v;
  // parse_svg_length trims its text, so outer white space must be refused here: " 5mm" gives none,
  // while "5 mm" is accepted.
  if (text.empty() || unicode_space_at(text) || unicode_space_before_end(text)) return std::nullopt;
  // parse_svg_length reports a bad number by throwing; for a shape attribute that just means no
  // value.
  try {
    const SvgLength len = parse_svg_length(text);
    static constexpr std::string_view kUnits[] = {"px", "mm", "cm", "dm", "m", "in", "inch", "pt", "pc"};
    // to_px would take an unknown unit as pixels, so the unit is checked first and "5em" gives
    // none. The comparison minds case, unlike resolve_length.
    for (std::string_view u : kUnits)
      if (len.unit == u && text.size() > u.size()) return len.to_px(96.0);
  } catch (...) {
  }
  return std::nullopt;
}

std::optional<double> resolve_length(std::string_view text, const LengthContext& c, LengthAxis axis) {
  text = trim_unicode(text);
  if (auto v = parse_attr_number(text)) return v;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // A sign or a point alone is not a number, nor is a bare unit such as "em".
  if (digits == 0) return std::nullopt;
  // Unlike parse_svg_length, this reads an exponent, so "1e3mm" is 1000 mm.
  if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t d0 = j;
    while (j < text.size() && is_digit(text[j])) ++j;
    // An exponent only when digits follow; "2em" is 2 em.
    if (j > d0) i = j;
  }
  const auto v = parse_attr_number(text.substr(0, i));
  if (!v) return std::nullopt;
  // The unit must follow the number directly: "5 mm" leaves " mm", which matches nothing.
  const std::string_view u = text.substr(i);
  const double x = *v;
  auto is = [&](std::string_view name) { return iequals_ascii(u, name); };
  if (u == "%") {
    if (axis == LengthAxis::X) return x * c.vw / 100.0;
    if (axis == LengthAxis::Y) return x * c.vh / 100.0;
    // Lengths along neither axis use the viewport's diagonal over the square root of 2: for 300 by
    // 400 that is about 353.55, so 10% is about 35.36.
    return x * std::sqrt((c.vw * c.vw + c.vh * c.vh) / 2.0) / 100.0;
  }
  if (is("px")) return x;
  if (is("mm")) return x * 96.0 / 25.4;
  if (is("cm")) return x * 96.0 / 2.54;
  // An inch holds 101.6 quarter millimetres.
  if (is("q")) return x * 96.0 / 101.6;
  if (is("in")) return x * 96.0;
  if (is("pt")) return x * 96.0 / 72.0;
  if (is("pc")) return x * 16.0;
  if (is("em")) return x * c.font;
  if (is("ex") || is("ch")) return x * c.font / 2.0;
  if (is("rem")) return x * c.root_font;
  if (is("vw")) return x * c.root_vw / 100.0;
  if (is("vh")) return x * c.root_vh / 100.0;
  if (is("vmin")) return x * std::min(c.root_vw, c.root_vh) / 100.0;
  if (is("vmax")) return x * std::max(c.root_vw, c.root_vh) / 100.0;
  return std::nullopt;
}

void append_number(std::string& out, double v) {
  if (lib::append_non_finite(out, v)) return;
  char buf[400];
  // With no precision given, to_chars writes the shortest digits that read back. The longest plain
  // doubles, near the smallest magnitudes, take under 350 characters, so the buffer holds them.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

void append_fixed(std::string& out, double v, int digits) {
  if (lib::append_non_finite(out, v)) return;
  char buf[400];
  // The largest doubles have 309 digits before the point, so with the sign and the point the
  // buffer leaves room for 89 decimals; digits must not exceed that.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  out.append(buf, r.ptr);
}

}  // namespace tolvik::svg
