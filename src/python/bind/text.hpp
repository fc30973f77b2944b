#pragma once
// Text forms shared by the reprs of the binding layer.
#include <string>

namespace tolvik::py {

// A text in double quotes with backslash escapes for quotes, backslashes and
// control characters (\n, \r, \t, \0, others as \u{hex}).
std::string debug_str(const std::string& s);

}  // namespace tolvik::py
