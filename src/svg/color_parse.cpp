/*
 * Turns one CSS colour string into eight-bit red, green, blue and alpha, or into nothing when the
 * syntax does not hold. parse_css_color picks the form from the text: a leading # leads to the hex
 * digits, a parenthesis to the functional forms, anything else to the keywords. A functional form
 * passes through stages that rely on each other: split_args cuts it into numbers with units,
 * arg_shape_ok checks count and separators, and only then do parse_rgb or parse_hsl index the
 * arguments.
 */
#include "svg/color_parse.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "svg/number.hpp"

namespace tolvik::svg {

namespace {

// A keyword colour packed as 0xrrggbb. Names have to be lower case, since the lookup compares them
// with lower-cased input.
struct Named {
  const char* name;
  std::uint32_t rgb;
};

// Sorted by name for binary search.
constexpr Named kNamed[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff}, {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4}, {"black", 0x000000},
    {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c},
    {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1}, {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0}, {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff}, {"gold", 0xffd700},
    {"goldenrod", 0xdaa520}, {"gray", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xadff2f},
    {"grey", 0x808080}, {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2}, {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa}, {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa}, {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead}, {"navy", 0x000080}, {"oldlace", 0xfdf5e6},
    {"olive", 0x808000}, {"olivedrab", 0x6b8e23}, {"orange", 0xffa500}, {"orangered", 0xff4500},
    {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9}, {"peru", 0xcd853f},
    {"pink", 0xffc0cb}, {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6}, {"purple", 0x800080},
    {"rebeccapurple", 0x663399}, {"red", 0xff0000}, {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072}, {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee}, {"sienna", 0xa0522d}, {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd}, {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c}, {"teal", 0x008080},
    {"thistle", 0xd8bfd8}, {"tomato", 0xff6347}, {"turquoise", 0x40e0d0}, {"violet", 0xee82ee},
    {"wheat", 0xf5deb3}, {"white", 0xffffff}, {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<Rgba> parse_hex(std::string_view h) {
  int v[8] = {};
  // Comes before the loop because it also bounds the writes into v, which has room for eight
  // digits.
  if (h.size() != 3 && h.size() != 4 && h.size() != 6 && h.size() != 8) return std::nullopt;
  for (std::size_t i = 0; i < h.size(); ++i)
    if ((v[i] = hex_value(h[i])) < 0) return std::nullopt;
  auto u8 = [](int x) { return static_cast<std::uint8_t>(x); };
  if (h.size() <= 4) {
    // A short digit d stands for the pair dd, and d * 16 + d is d * 17: "a" gives 10 * 17 = 170,
    // the same as "aa".
    Rgba c{u8(v[0] * 17), u8(v[1] * 17), u8(v[2] * 17), 255};
    if (h.size() == 4) c.a = u8(v[3] * 17);
    return c;
  }
  Rgba c{u8(v[0] * 16 + v[1]), u8(v[2] * 16 + v[3]), u8(v[4] * 16 + v[5]), 255};
  if (h.size() == 8) c.a = u8(v[6] * 16 + v[7]);
  return c;
}

// One number with its unit, lower-cased by split_args so that it can be compared exactly.
// split_args takes any run of letters as a unit; refusing a wrong one is left to the code that
// uses the argument.
struct Arg {
  double value = 0.0;
  std::string unit;  // "", "%", or an angle unit
};

// The arguments of a functional form: either all separated by commas, or by
// spaces with an optional "/" before the alpha. Returns false on bad syntax.
bool split_args(std::string_view s, std::vector<Arg>& out, bool& commas, int& slash_at) {
  std::size_t i = 0;
  commas = false;
  slash_at = -1;
  // The loop alternates between values and separators. expect_value is set again after each comma,
  // slash or gap, so text that stops there, as in "1, 2,", fails at the return.
  bool expect_value = true, saw_space_sep = false;
  auto skip_ws = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f')) ++i;
  };
  skip_ws();
  while (i < s.size()) {
    if (!expect_value) {
      const std::size_t before = i;
      skip_ws();
      if (i >= s.size()) break;
      if (s[i] == ',') {
        // The two styles do not mix: "1 2, 3" fails here and "1, 2 3" in the branch for gaps.
        // White space before the comma has been skipped already, so "1 , 2" is still the comma
        // form.
        if (saw_space_sep || slash_at >= 0) return false;
        commas = true;
        ++i;
        skip_ws();
      } else if (s[i] == '/') {
        if (commas || slash_at >= 0) return false;
        // The number of arguments before the slash; 3 means that it stands right before the
        // fourth, which arg_shape_ok tests.
        slash_at = static_cast<int>(out.size());
        ++i;
        skip_ws();
      } else if (i > before) {
        if (commas) return false;
        saw_space_sep = true;
      } else {
        // Two values that touch, as in "1%2" or "1+2", have no separator between them.
        return false;
      }
      expect_value = true;
      continue;
    }
    std::size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t digits = 0;
    while (j < s.size() && is_digit(s[j])) ++j, ++digits;
    if (j < s.size() && s[j] == '.') {
      ++j;
      while (j < s.size() && is_digit(s[j])) ++j, ++digits;
    }
    if (digits == 0) return false;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
      std::size_t ed = 0;
      while (k < s.size() && is_digit(s[k])) ++k, ++ed;
      // An exponent needs digits. "2e3" is read whole as the number, but in "2em" the e is left
      // behind and starts the unit "em".
      if (ed > 0) j = k;
    }
    Arg a;
    a.value = to_double(s.substr(i, j - i));
    std::size_t k = j;
    if (k < s.size() && s[k] == '%') {
      ++k;
    } else {
      while (k < s.size() && is_ascii_letter(s[k])) ++k;
    }
    for (std::size_t q = j; q < k; ++q) a.unit += ascii_lower(s[q]);
    out.push_back(std::move(a));
    i = k;
    expect_value = false;
  }
  return !expect_value && !out.empty();
}

// Rounds to the nearest integer and saturates at 0 and 255, so 127.5 becomes 128. The negated test
// also sends NaN to 0, which must not reach lround.
std::uint8_t channel(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<std::uint8_t>(std::lround(v));
}

std::optional<double> alpha_of(const Arg& a) {
  if (a.unit == "%") return std::clamp(a.value / 100.0, 0.0, 1.0);
  if (!a.unit.empty()) return std::nullopt;
  return std::clamp(a.value, 0.0, 1.0);
}

// Four arguments need commas or a slash right before the last one: "1 2 3 / 0.5" passes, "1 2 3 4"
// does not. The parsers index three arguments unchecked and depend on this test having passed.
bool arg_shape_ok(std::size_t n, bool commas, int slash_at) {
  if (n == 3) return slash_at < 0;
  if (n == 4) return commas || slash_at == 3;
  return false;
}

std::optional<Rgba> parse_rgb(const std::vector<Arg>& a) {
  Rgba c;
  // The first argument decides for all three channels, so a mix such as "10%, 20, 30%" fails.
  const bool pct = a[0].unit == "%";
  double ch[3];
  for (int i = 0; i < 3; ++i) {
    if (a[i].unit == "%") {
      if (!pct) return std::nullopt;
      ch[i] = a[i].value * 2.55;
    } else if (a[i].unit.empty()) {
      if (pct) return std::nullopt;
      ch[i] = a[i].value;
    } else {
      return std::nullopt;
    }
  }
  c.r = channel(ch[0]);
  c.g = channel(ch[1]);
  c.b = channel(ch[2]);
  if (a.size() == 4) {
    const auto al = alpha_of(a[3]);
    if (!al) return std::nullopt;
    c.a = channel(*al * 255.0);
  }
  return c;
}

// One channel of the HSL conversion, with h in turns. The value climbs from m1 to m2 over the
// first sixth of the circle, stays at m2 up to a half, falls until two thirds and then rests at
// m1. A single wrap is enough because parse_hsl passes a hue from [0, 1) shifted by at most a
// third.
double hue_to_rgb(double m1, double m2, double h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

std::optional<Rgba> parse_hsl(const std::vector<Arg>& a, bool commas) {
  // The hue is brought to degrees first, and a bare number counts as degrees: 0.5turn and 200grad
  // both become 180.
  double h = a[0].value;
  const std::string& u = a[0].unit;
  if (u == "rad")
    h = h * 180.0 / 3.141592653589793;
  else if (u == "grad")
    h = h * 0.9;
  else if (u == "turn")
    h = h * 360.0;
  else if (!u.empty() && u != "deg")
    return std::nullopt;
  double sl[2];
  for (int i = 0; i < 2; ++i) {
    const Arg& x = a[1 + i];
    // The comma form requires percentages; the space form also takes numbers.
    if (x.unit == "%" || (!commas && x.unit.empty()))
      sl[i] = std::clamp(x.value / 100.0, 0.0, 1.0);
    else
      return std::nullopt;
  }
  // fmod would turn an infinite hue into NaN.
  if (!std::isfinite(h)) h = 0.0;
  h = std::fmod(h, 360.0);
  // fmod keeps the sign of its first operand, so -30 has to be lifted to 330.
  if (h < 0) h += 360.0;
  h /= 360.0;
  const double s = sl[0], l = sl[1];
  // m1 and m2 are the lowest and highest channel, with the lightness as their mean. For hsl(120,
  // 100%, 50%), h is 1/3, m2 is 1 and m1 is 0, so the channels come out as 0, 255, 0.
  const double m2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
  const double m1 = l * 2 - m2;
  Rgba c;
  c.r = channel(hue_to_rgb(m1, m2, h + 1.0 / 3.0) * 255.0);
  c.g = channel(hue_to_rgb(m1, m2, h) * 255.0);
  c.b = channel(hue_to_rgb(m1, m2, h - 1.0 / 3.0) * 255.0);
  if (a.size() == 4) {
    const auto al = alpha_of(a[3]);
    if (!al) return std::nullopt;
    c.a = channel(*al * 255.0);
  }
  return c;
}

}  // namespace

std::optional<Rgba> parse_css_color(std::string_view text) {
  const std::string_view s = trim_unicode(text);
  if (s.empty()) return std::nullopt;
  if (s[0] == '#') return parse_hex(s.substr(1));
  const std::size_t open = s.find('(');
  if (open != std::string_view::npos) {
    // Nothing may follow the closing parenthesis. The check also keeps the length s.size() - open
    // - 2 below from wrapping, since the last character then lies after the opening one.
    if (s.back() != ')') return std::nullopt;
    std::string name;
    for (char c : s.substr(0, open)) name += ascii_lower(c);
    std::vector<Arg> args;
    bool commas = false;
    int slash_at = -1;
    if (!split_args(s.substr(open + 1, s.size() - open - 2), args, commas, slash_at)) return std::nullopt;
    if (!arg_shape_ok(args.size(), commas, slash_at)) return std::nullopt;
    if (name == "rgb" || name == "rgba") return parse_rgb(args);
    if (name == "hsl" || name == "hsla") return parse_hsl(args, commas);
    return std::nullopt;
  }
  std::string lower;
  for (char c : s) lower += ascii_lower(c);
  // Kept out of the table, whose entries have no alpha and come out opaque.
  if (lower == "transparent") return Rgba{0, 0, 0, 0};
  const auto* it = std::lower_bound(std::begin(kNamed), std::end(kNamed), lower,
                                    [](const Named& n, const std::string& k) { return k.compare(n.name) > 0; });
  // lower_bound gives the first name not less than the text, which for an unknown word is just a
  // neighbour or the end, so equality still has to be tested.
  if (it != std::end(kNamed) && lower == it->name)
    return Rgba{static_cast<std::uint8_t>(it->rgb >> 16), static_cast<std::uint8_t>(it->rgb >> 8),
                static_cast<std::uint8_t>(it->rgb), 255};
  return std::nullopt;
}

}  // namespace tolvik::svg
