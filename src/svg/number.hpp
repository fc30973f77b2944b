#pragma once
// Number reading and writing shared by the SVG modules.
#include <optional>
#include <string>
#include <string_view>

namespace tolvik::svg {

// The attribute number rule: the whole text is one number (optional sign,
// digits with an optional point, optional exponent, or inf/infinity/nan in
// any case); no spaces, no unit.
std::optional<double> parse_attr_number(std::string_view text);

// A shape's numeric attribute: the attribute number rule, else a length with
// an absolute unit or px, in user units (px, 96 per inch).
std::optional<double> parse_shape_number(std::string_view text);

// What relative lengths are measured against, in user units.
struct LengthContext {
  double font = 16.0, root_font = 16.0;    // em, rem (ex and ch as half an em)
  double vw = 100.0, vh = 100.0;            // the nearest viewport, for percentages
  double root_vw = 100.0, root_vh = 100.0;  // the outermost viewport, for vw, vh, vmin, vmax
};
enum class LengthAxis { X, Y, Other };

// A length in user units (one px each): a number, then a unit (absolute,
// font-relative, viewport-relative, case ignored) or %; white space around it
// is allowed. None when the text is not a length.
std::optional<double> resolve_length(std::string_view text, const LengthContext& c, LengthAxis axis);

// The shortest plain decimal that reads back as `v`: no exponent, integers
// without a point, NaN, inf, -inf.
void append_number(std::string& out, double v);

// Fixed-point with `digits` decimals, correctly rounded; NaN, inf, -inf.
void append_fixed(std::string& out, double v, int digits);

// Converts a validated decimal number (sign allowed) to the nearest double.
double to_double(std::string_view text);

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool iequals_ascii(std::string_view a, std::string_view b);

// Unicode white space at both ends of UTF-8 text trimmed.
std::string_view trim_unicode(std::string_view s);
// Length in bytes of the Unicode white-space character at the start of `s`, 0 when none.
std::size_t unicode_space_at(std::string_view s);
// Length of the Unicode white-space character ending at `s.size()`, 0 when none.
std::size_t unicode_space_before_end(std::string_view s);

}  // namespace tolvik::svg
