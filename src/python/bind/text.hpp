#pragma once
// Text forms shared by the reprs of the binding layer.
#include <string>

namespace tolvik::py {

// A text in double quotes with backslash escapes for quotes, backslashes and
// control characters (\n, \r, \t, \0, others as \u{hex}).
std::string debug_str(const std::string& s);

// Shortest decimal that reads back exactly, in positional notation and
// without a fraction for integral values: 2.0 -> "2", 0.5 -> "0.5".
// NaN and infinities as to_chars writes them ("nan", "inf", "-inf").
std::string plain_float(double v);

// Python's float repr: shortest round trip, ".0" after integral values,
// exponent form below 1e-4 and from 1e16 ("1e-05" is "1e-5"), "NaN", "inf".
std::string python_float(double v);

}  // namespace tolvik::py
