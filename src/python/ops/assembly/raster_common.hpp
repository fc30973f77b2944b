#pragma once
// Argument pieces shared by the assembler functions that run on a Part.
#include <nanobind/nanobind.h>

#include "ops/part/part.hpp"

namespace tolvik::py {

// The core part of a `Part` argument; TypeError "argument '<name>': '<type>'
// object is not an instance of 'Part'" otherwise.
const ops::part::part::Part& part_arg(const char* name, nanobind::handle obj);

}  // namespace tolvik::py
