/*
 * Fills {...} placeholders in text templates and writes the numbers that go into them. A name with
 * a dot or an opening bracket belongs to the path functions, and other names belong to
 * render_named and SlotTemplate. Each of them copies a placeholder it cannot resolve with its
 * braces, so the passes can run one after another over the same text. A value with a spec part
 * goes through append_with_spec, which picks plain, truncated or fixed notation. Only a precision
 * above kMaxPrecision makes a render fail.
 */
#include "fstring/fstring.hpp"

#include "lib/decimal.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "lib/error.hpp"

namespace tolvik::fstring {

// Overwrites an existing entry in place, so a name added through here occurs once and the first
// match in find is the only one.
void NamedVars::set(std::string_view name, std::string&& value) {
  for (auto& [n, v] : items) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  items.emplace_back(std::string(name), std::move(value));
}

// The result points into items, so use it before the next set, which may overwrite that string or
// make the container move it.
const std::string* NamedVars::find(std::string_view name) const {
  for (const auto& [n, v] : items)
    if (n == name) return &v;
  return nullptr;
}

namespace {

bool is_path_style(std::string_view s) { return s.find_first_of(".[") != std::string_view::npos; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<double> read_double(std::string_view s) { return lib::parse_decimal(s); }

enum class SpecKind { Plain, Fixed, Integer, TooPrecise };

// Writes precision only when it returns Fixed. Both ".3f" and ".3" give 3, while ".f" and "5.2f"
// are Plain: an unknown spec is not an error.
SpecKind parse_spec(std::string_view spec, unsigned& precision) {
  if (spec == "d") return SpecKind::Integer;
  if (spec.empty() || spec[0] != '.') return SpecKind::Plain;
  std::string_view text;
  if (spec.size() > 1 && spec.back() == 'f') {
    text = spec.substr(1, spec.size() - 2);
  } else {
    text = spec.substr(1);
    // Without the closing f only digits may follow the point, so ".+3" is Plain although ".+3f"
    // means 3.
    for (char c : text)
      if (!is_digit(c)) return SpecKind::Plain;
  }
  // std::from_chars accepts no leading plus sign, so one is dropped first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return SpecKind::Plain;
  std::uint64_t n = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end pointer check turns away trailing characters, as in ".2xf". A number too large for 64
  // bits also ends here as Plain, not as TooPrecise.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return SpecKind::Plain;
  if (n > kMaxPrecision) return SpecKind::TooPrecise;
  precision = static_cast<unsigned>(n);
  return SpecKind::Fixed;
}

// Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN becomes 0 and values out of range stop
// at the int64 limits.
void append_truncated(std::string& out, double v) {
  std::int64_t n = 0;
  if (std::isnan(v)) {
    n = 0;
  } else if (v >= 9223372036854775807.0) {
    // As a double the bound in this test rounds up to 2^63, one above the largest int64. What
    // reaches the cast below therefore fits, and a cast out of range would be undefined.
    n = std::numeric_limits<std::int64_t>::max();
  } else if (v <= -9223372036854775808.0) {
    n = std::numeric_limits<std::int64_t>::min();
  } else {
    n = static_cast<std::int64_t>(v);
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// Runs the placeholder scan, calling `step(out, inner)` for each placeholder;
// `step` returns false to abort.
template <class Step>
bool scan(std::string& out, std::string_view tpl, Step&& step) {
  std::size_t pos = 0;
  while (pos < tpl.size()) {
    std::size_t open = tpl.find('{', pos);
    if (open == std::string_view::npos) break;
    // The text before a placeholder is written before step runs. resolve_path_vars_in_line relies
    // on this to know the context of the value.
    out.append(tpl.data() + pos, open - pos);
    std::size_t close = tpl.find('}', open + 1);
    if (close == std::string_view::npos) {
      // The text up to the brace is already written, so pos moves to it and the final append
      // copies only the unclosed rest.
      pos = open;
      break;
    }
    if (!step(out, tpl.substr(open + 1, close - open - 1))) return false;
    pos = close + 1;
  }
  out.append(tpl.data() + pos, tpl.size() - pos);
  return true;
}

void append_verbatim(std::string& out, std::string_view inner) {
  out += '{';
  out += inner;
  out += '}';
}

}  // namespace

namespace {

// A found value with a spec part: its number in the spec's form, or the
// value itself when it reads as no number. False on an oversized precision.
bool append_with_spec(std::string& o, const std::string& value, std::string_view spec) {
  std::optional<double> v = read_double(value);
  if (!v) {
    o += value;
    return true;
  }
  unsigned precision = 0;
  switch (parse_spec(spec, precision)) {
    case SpecKind::TooPrecise:
      return false;
    case SpecKind::Fixed:
      append_fixed(o, *v, precision);
      break;
    case SpecKind::Integer:
      append_truncated(o, *v);
      break;
    case SpecKind::Plain:
      append_plain(o, *v);
      break;
  }
  return true;
}

}  // namespace

// Splits the text once into segments that cover it from end to end. They hold offsets into text_
// instead of views, so they stay valid when the object is copied or moved.
SlotTemplate::SlotTemplate(std::string_view tpl, const std::vector<std::string_view>& slot_names) : text_(tpl) {
  std::string_view t = text_;
  auto literal = [&](std::size_t b, std::size_t e) {
    if (e > b) segments_.push_back({static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(e - b), -1, 0, false});
  };
  std::size_t pos = 0;
  while (pos < t.size()) {
    std::size_t open = t.find('{', pos);
    if (open == std::string_view::npos) break;
    std::size_t close = t.find('}', open + 1);
    // pos still lies before the brace here, so the last literal takes the whole remainder,
    // unclosed brace included.
    if (close == std::string_view::npos) break;
    literal(pos, open);
    std::string_view inner = t.substr(open + 1, close - open - 1);
    std::size_t colon = inner.find(':');
    std::string_view name = inner.substr(0, colon);
    int slot = -1;
    if (!is_path_style(name)) {
      // The loop does not stop at a match, so the last of several equal slot names wins.
      for (std::size_t k = 0; k < slot_names.size(); ++k)
        if (slot_names[k] == name) slot = static_cast<int>(k);
    }
    if (slot < 0) {
      literal(open, close + 1);
    } else {
      bool has_spec = colon != std::string_view::npos;
      // For "X{a:.2f}" open is 1 and colon is 1 within the inner text, so the spec begins at 4,
      // just after the colon.
      auto spec_begin = static_cast<std::uint32_t>(has_spec ? open + 1 + colon + 1 : 0);
      segments_.push_back({static_cast<std::uint32_t>(open), static_cast<std::uint32_t>(close + 1 - open), slot,
                           spec_begin, has_spec});
    }
    pos = close + 1;
  }
  literal(pos, t.size());
}

// Bit k of set says that values[k] is filled, so slot numbers in use must stay below 64. An unset
// slot prints its placeholder text unchanged. On false, out keeps what was already written.
bool SlotTemplate::render_into(std::string& out, const std::string* values, std::uint64_t set) const {
  for (const Segment& s : segments_) {
    if (s.slot < 0 || !(set & (std::uint64_t{1} << s.slot))) {
      out.append(text_.data() + s.begin, s.size);
    } else if (!s.has_spec) {
      out += values[s.slot];
    } else {
      // The length leaves out the closing brace: for "X{a:.2f}" it is 1 + 7 - 1 - 4 = 3, which
      // gives ".2f".
      std::string_view spec(text_.data() + s.spec_begin, s.begin + s.size - 1 - s.spec_begin);
      if (!append_with_spec(out, values[s.slot], spec)) return false;
    }
  }
  return true;
}

// Appends to out and returns false on an oversized precision, leaving the partial text in place.
// render_named turns that into a ValueError.
bool render_named_into(std::string& out, std::string_view tpl, const NamedVars& vars) {
  if (tpl.find('{') == std::string_view::npos) {
    out += tpl;
    return true;
  }
  return scan(out, tpl, [&](std::string& o, std::string_view inner) {
    std::size_t colon = inner.find(':');
    std::string_view name = inner.substr(0, colon);
    const std::string* value = nullptr;
    if (!is_path_style(name) && !vars.empty()) value = vars.find(name);
    if (value == nullptr) {
      append_verbatim(o, inner);
      return true;
    }
    if (colon == std::string_view::npos) {
      o += *value;
      return true;
    }
    return append_with_spec(o, *value, inner.substr(colon + 1));
  });
}

std::string render_named(std::string_view tpl, const NamedVars& vars) {
  std::string out;
  out.reserve(tpl.size());
  if (!render_named_into(out, tpl, vars)) throw lib::ValueError(kPrecisionError);
  return out;
}

// The whole text between the braces is the key, colon included: "{a.b:.2f}" looks up "a.b:.2f",
// and no number formatting takes place.
std::string resolve_path_vars(std::string_view tpl, const PathVars& vars) {
  if (vars.empty() || tpl.find('{') == std::string_view::npos) return std::string(tpl);
  std::string out;
  out.reserve(tpl.size());
  scan(out, tpl, [&](std::string& o, std::string_view inner) {
    if (is_path_style(inner)) {
      auto it = vars.find(std::string(inner));
      if (it != vars.end()) {
        o += it->second;
        return true;
      }
    }
    append_verbatim(o, inner);
    return true;
  });
  return out;
}

void append_line_safe(std::string& out, std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would compare as negative and turn into spaces,
    // which would destroy UTF-8 text.
    auto b = static_cast<unsigned char>(c);
    out += b < 0x20 || b == 0x7F ? ' ' : c;
  }
}

namespace {

// Where the text written so far leaves its last line, read as a controller
// reads it: in code, in a parenthesised comment, or in a ';' comment that
// runs to the end of the line and hides parentheses.
struct CommentState {
  enum { Code, Paren, Semicolon } at = Code;
  std::size_t read = 0;
  // Must be given the same growing text each time, since read remembers where the last call
  // stopped. Parentheses do not nest: the first closing one ends the comment.
  void advance(std::string_view text) {
    for (; read < text.size(); ++read) {
      const char c = text[read];
      if (c == '\n')
        at = Code;
      else if (at == Paren && c == ')')
        at = Code;
      else if (at == Code && c == '(')
        at = Paren;
      else if (at == Code && c == ';')
        at = Semicolon;
    }
  }
};

}  // namespace

// Like resolve_path_vars, but a value cannot start a new line or close the comment around it:
// "(part {a.b})" with the value "x(1)" becomes "(part x[1])".
std::string resolve_path_vars_in_line(std::string_view tpl, const PathVars& vars) {
  if (vars.empty() || tpl.find('{') == std::string_view::npos) return std::string(tpl);
  std::string out;
  out.reserve(tpl.size());
  CommentState state;
  scan(out, tpl, [&](std::string& o, std::string_view inner) {
    if (is_path_style(inner)) {
      auto it = vars.find(std::string(inner));
      if (it != vars.end()) {
        // Must run before the value is appended, so that the state describes the spot where the
        // value lands. Values inserted earlier are part of o and are read too.
        state.advance(o);
        const bool comment = state.at == CommentState::Paren;
        std::size_t from = o.size();
        append_line_safe(o, it->second);
        if (comment)
          for (std::size_t k = from; k < o.size(); ++k) {
            if (o[k] == '(') o[k] = '[';
            if (o[k] == ')') o[k] = ']';
          }
        return true;
      }
    }
    append_verbatim(o, inner);
    return true;
  });
  return out;
}

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 character starting at s[i]; its length in `len`.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // A stray or cut-off byte counts as one character, U+FFFD. That is not white space, so trim
  // stops at it.
  if (n == 0 || i + n > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  // Each further byte adds six bits: 0xC2 0xA0 gives (2 << 6) | 0x20 = 0xA0, the no-break space.
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = n;
  return c;
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = 0;
    if (!is_white_space(decode_at(s, 0, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // Step back to the start of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    std::size_t len = 0;
    char32_t c = decode_at(s, start, len);
    // The decoded character must end exactly at the end of the text, otherwise the tail is a
    // broken sequence and stays.
    if (start + len != s.size() || !is_white_space(c)) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace

// "  @include( a.nc ) " gives "a.nc", and "@include()" gives an empty string, not nullopt. Text
// after the closing parenthesis makes the line no directive.
std::optional<std::string> parse_include_directive(std::string_view line) {
  constexpr std::string_view kHead = "@include(";
  std::string_view t = trim(line);
  if (t.substr(0, kHead.size()) != kHead) return std::nullopt;
  std::string_view rest = t.substr(kHead.size());
  if (rest.empty() || rest.back() != ')') return std::nullopt;
  rest.remove_suffix(1);
  return std::string(trim(rest));
}

// Never uses an exponent: 3.0 gives "3" and 1e21 is written out with all its zeros.
void append_plain(std::string& out, double v) {
  if (lib::append_non_finite(out, v)) return;
  // Shortest round trip in fixed notation: at most 309 integer digits or
  // 324 decimals of a subnormal.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

std::string plain_number(double v) {
  std::string s;
  append_plain(s, v);
  return s;
}

namespace {

// Exact fixed rounding without a general formatter: |v| = m * 2^e, so
// |v| * 10^p = m * 5^p * 2^(e + p) is an exact 128-bit integer shifted by a
// power of two, rounded to nearest with ties to even. False when the result
// does not fit 64 bits (the general path takes over).
constexpr std::array<std::uint64_t, 20> kPow5 = [] {
  std::array<std::uint64_t, 20> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 5;
  return p;
}();

bool append_fixed_fast(std::string& out, double v, unsigned precision) {
  if (precision > 19) return false;
  auto bits = std::bit_cast<std::uint64_t>(v);
  auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;  // subnormal
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  // The scaled value is n / 2^shift. For 0.125 at precision 2, m is 2^52 and e is -55, so n is 25
  // * 2^52 and shift is 53, which makes 12.5.
  int shift = -(e + static_cast<int>(precision));
  // m is below 2^53 and 5^19 below 2^45, so the product stays below 2^98 and cannot overflow.
  unsigned __int128 n = static_cast<unsigned __int128>(m) * kPow5[precision];
  // Stays 0 when shift is 127 or more, because n is then less than half a unit of the last digit.
  std::uint64_t q = 0;
  if (shift <= 0) {
    // Gives up when the left shift would push bits past the 64 that q holds.
    if (shift < -63 || (n >> (64 + shift)) != 0) return false;
    q = static_cast<std::uint64_t>(n << -shift);
  } else if (shift < 127) {
    unsigned __int128 whole = n >> shift;
    if ((whole >> 64) != 0) return false;
    unsigned __int128 rem = n - (whole << shift);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    q = static_cast<std::uint64_t>(whole);
    // An exact half goes to the even neighbour: the 12.5 from 0.125 stays 12 and prints "0.12".
    if (rem > half || (rem == half && (q & 1))) {
      if (q == ~0ull) return false;
      ++q;
    }
  }
  // The digits of q with the point put in front of its last `precision` digits.
  char buf[48];
  char* p = buf;
  // The sign comes from the bit and not from a comparison, so negative zero and small negatives
  // that round to zero keep it: -0.001 at precision 2 gives "-0.00".
  if (std::signbit(v)) *p++ = '-';
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, q);
  auto len = static_cast<unsigned>(r.ptr - digits);
  // Too few digits for an integer part, so zeros fill the gap: q = 5 at precision 2 gives "0.05".
  if (len <= precision) {
    *p++ = '0';
    if (precision != 0) *p++ = '.';
    for (unsigned k = len; k < precision; ++k) *p++ = '0';
    std::memcpy(p, digits, len);
    p += len;
  } else {
    // With q = 1234 and precision 2, "12" goes before the point and "34" after it.
    std::memcpy(p, digits, len - precision);
    p += len - precision;
    if (precision != 0) {
      *p++ = '.';
      std::memcpy(p, digits + len - precision, precision);
      p += precision;
    }
  }
  out.append(buf, p);
  return true;
}

}  // namespace

void append_fixed(std::string& out, double v, unsigned precision) {
  if (lib::append_non_finite(out, v)) return;
  if (append_fixed_fast(out, v, precision)) return;
  // Below 1e20 there are at most 20 integer digits, so sign, digits, point and 40 decimals need 62
  // characters and fit buf.
  if (precision <= 40 && std::fabs(v) < 1e20) {
    char buf[72];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, static_cast<int>(precision));
    out.append(buf, r.ptr);
    return;
  }
  std::size_t old = out.size();
  // Room for the sign, the 309 integer digits of the largest double, the point and the decimals.
  // The resize after the conversion cuts off what was not used.
  out.resize(old + 312 + precision);
  auto r = std::to_chars(out.data() + old, out.data() + out.size(), v, std::chars_format::fixed,
                         static_cast<int>(precision));
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
}

}  // namespace tolvik::fstring
