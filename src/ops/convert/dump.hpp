#pragma once
// A plain-text listing of an Ops for reading and debugging.
#include <string>

#include "ops/container/ops.hpp"

namespace tolvik::ops::convert {

// "Ops { len: N }", then one line per command: "  [i] TYPE_NAME", with
// " end=(x,y,z)" for moving commands and the curve parameters of arcs and
// cubic Béziers; numbers with three decimals, correctly rounded. Every line
// ends with "\n".
std::string format_dump(const container::Ops& ops);

}  // namespace tolvik::ops::convert
