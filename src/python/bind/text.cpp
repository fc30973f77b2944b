/*
 * Formats doubles and strings for reprs. The float forms build on std::to_chars, whose shortest
 * output reads back to the same double, and differ in when they use an exponent and whether they
 * add ".0".
 */
#include "python/bind/text.hpp"

#include "lib/quoted.hpp"

#include <charconv>
#include <cmath>

namespace tolvik::py {

std::string debug_str(const std::string& s) { return lib::quoted(s); }

std::string plain_float(double v) {
  // Fixed notation can be long: the largest double has 309 digits, and the smallest need over 320
  // places after the point.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string python_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  const double a = std::fabs(v);
  if (a != 0.0 && (a >= 1e16 || a < 1e-4)) {
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    const std::size_t e = s.find('e');
    // Going through an int drops the plus sign and leading zeros of the exponent: "1e-05" becomes
    // "1e-5" and "1e+16" becomes "1e16".
    return s.substr(0, e) + "e" + std::to_string(std::stoi(s.substr(e + 1)));
  }
  std::string s = plain_float(v);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string debug_float(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // The letters n and i catch "nan" and "inf", and e catches exponent forms, so just plain
  // integers such as "2" gain ".0".
  if (s.find_first_of(".eEni") == std::string::npos) s += ".0";
  return s;
}

}  // namespace tolvik::py
