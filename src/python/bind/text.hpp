#pragma once
// Text forms shared by the reprs of the binding layer.
#include <string>

namespace tolvik::py {

// A text in double quotes with backslash escapes for quotes, backslashes and
// control characters (\n, \r, \t, \0, others as \u{hex}).
std::string debug_str(const std::string& s);
// The shortest decimal that reads back to `v`, with ".0" after integral values.
std::string debug_float(double v);

}  // namespace tolvik::py
