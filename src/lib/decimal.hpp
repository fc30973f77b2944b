#pragma once
// The strict decimal number form read from outside text (template arguments,
// SVG attributes): an optional sign, then digits with an optional point and
// exponent, or inf / infinity / nan in any case; nothing around it.
#include <optional>
#include <string>
#include <string_view>

namespace tolvik::lib {

// The value, or nothing when `s` is not of that form. Out-of-range values
// saturate to infinity or zero, as a float literal would.
std::optional<double> parse_decimal(std::string_view s);

// Appends NaN, inf or -inf, the spelling of every text the system writes, and
// returns true; leaves `out` alone and returns false for a finite value.
bool append_non_finite(std::string& out, double v);

}  // namespace tolvik::lib
