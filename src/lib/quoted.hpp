#pragma once
// Texts as they appear in messages and reprs.
#include <string>

namespace tolvik::lib {

// `s` in double quotes with backslash escapes for quotes, backslashes and
// control characters (\n, \r, \t, \0, others as \u{hex}).
std::string quoted(const std::string& s);

}  // namespace tolvik::lib
