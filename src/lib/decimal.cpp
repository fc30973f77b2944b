/*
 * Reads strict decimal text into a double and spells non-finite values for output. The parser
 * strips the sign, tries the special words, then checks the whole grammar by hand before any
 * conversion, so the library converters only see text already known to be well formed.
 */
#include "lib/decimal.hpp"

#include <cmath>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace tolvik::lib {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The second argument must already be lower case, as only the first is folded.
bool iequals(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower_b[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view s) {
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    // One sign at most is removed, so "+-1" fails the digit check; from_chars would not accept a
    // leading plus.
    body.remove_prefix(1);
  }
  if (iequals(body, "inf") || iequals(body, "infinity"))
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Digits on both sides of the point share one count, so "5." and ".5" pass while "." does not.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    // Without this test "1e" would convert as 1, because from_chars stops before an incomplete
    // exponent.
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double v = 0.0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  // from_chars leaves v alone out of range; strtod saturates correctly.
  if (r.ec != std::errc()) v = std::strtod(std::string(body).c_str(), nullptr);
  // Negating at the end also keeps the sign of zero: "-0" gives -0.0.
  return neg ? -v : v;
}

bool append_non_finite(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

}  // namespace tolvik::lib
