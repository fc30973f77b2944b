/*
 * Turns transform text into one matrix and picks numbers out of loose text. The transform parser
 * walks the text item by item, hands each parenthesised argument list to the number scanner, and
 * multiplies the resulting item matrix onto a running product. Nothing here reports an error, so
 * callers get whatever was read before the parse stopped.
 */
#include "svg/transform.hpp"

#include <cmath>

#include "svg/number.hpp"

namespace tolvik::svg {

void parse_coords_into(std::string_view s, std::vector<double>& out) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (!(is_digit(c) || c == '+' || c == '-' || c == '.')) {
      ++i;
      continue;
    }
    // The first character is consumed unconditionally, so a lone sign or dot still moves the scan
    // forward.
    const std::size_t start = i++;
    bool point = c == '.', exp = false;
    std::size_t mant_digits = is_digit(c) ? 1 : 0, exp_digits = 0;
    while (i < n) {
      const char d = s[i];
      if (is_digit(d)) {
        (exp ? exp_digits : mant_digits)++;
        // A sign outside an exponent or a second dot ends the number and starts the next: "10-20"
        // gives 10 and -20, "1.5.5" gives 1.5 and .5.
        ++i;
      } else if (d == '.' && !point && !exp) {
        point = true;
        ++i;
      } else if ((d == 'e' || d == 'E') && !exp) {
        exp = true;
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
      } else {
        break;
      }
    }
    // An exponent without digits discards the whole token, so "2em" yields nothing rather than 2.
    if (mant_digits > 0 && (!exp || exp_digits > 0)) out.push_back(to_double(s.substr(start, i - start)));
  }
}

std::vector<double> parse_coords(std::string_view text) {
  std::vector<double> out;
  parse_coords_into(text, out);
  return out;
}

namespace {

geo::Matrix item_matrix(std::string_view name, const std::vector<double>& a) {
  const std::size_t n = a.size();
  geo::Matrix m;  // e[3r + c] is the row-vector m_rc
  if (name == "translate") {
    m.e[6] = n > 0 ? a[0] : 0.0;
    m.e[7] = n > 1 ? a[1] : 0.0;
  } else if (name == "scale") {
    const double sx = n > 0 ? a[0] : 1.0;
    m.e[0] = sx;
    m.e[4] = n >= 2 ? a[1] : sx;
  } else if (name == "rotate") {
    // Two arguments are not a centre: the second is ignored and the turn is about the origin.
    if (n >= 3) return geo::Matrix::identity().rotate_pre(a[0], geo::Point{a[1], a[2]});
    if (n >= 1) {
      const double r = a[0] * geo::kDegToRad;
      m.e[0] = std::cos(r);
      m.e[1] = std::sin(r);
      m.e[3] = -std::sin(r);
      m.e[4] = std::cos(r);
    }
  } else if (name == "skewX") {
    m.e[3] = n > 0 ? std::tan(a[0] * geo::kDegToRad) : 0.0;
  } else if (name == "skewY") {
    m.e[1] = n > 0 ? std::tan(a[0] * geo::kDegToRad) : 0.0;
  } else if (name == "matrix") {
    // Any other argument count leaves the identity.
    if (n == 6) {
      m.e[0] = a[0];
      m.e[1] = a[1];
      m.e[3] = a[2];
      m.e[4] = a[3];
      m.e[6] = a[4];
      m.e[7] = a[5];
    }
  }
  return m;
}

}  // namespace

geo::Matrix parse_svg_transform(std::string_view text) {
  geo::Matrix running;
  std::string_view s = trim_unicode(text);
  std::vector<double> args;
  while (!s.empty()) {
    std::size_t i = 0;
    while (i < s.size() && !is_ascii_letter(s[i])) ++i;
    if (i == s.size()) break;
    std::size_t j = i;
    while (j < s.size() && is_ascii_letter(s[j])) ++j;
    const std::string_view name = s.substr(i, j - i);
    std::string_view rest = s.substr(j);
    while (std::size_t w = unicode_space_at(rest)) rest.remove_prefix(w);
    // A name without parentheses ends the parse, whereas an unknown name with them is stepped over
    // as an identity.
    if (rest.empty() || rest[0] != '(') break;
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) break;
    // The scanner appends, so the previous item's arguments must go first.
    args.clear();
    parse_coords_into(rest.substr(1, close - 1), args);
    // Right-multiplying makes later items act first: "translate(10,0) scale(2)" takes x = 1 to 12,
    // not 22.
    running = running * item_matrix(name, args);
    s = rest.substr(close + 1);
    while (std::size_t w = unicode_space_at(s)) s.remove_prefix(w);
  }
  return running;
}

}  // namespace tolvik::svg
