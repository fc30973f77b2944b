#pragma once
// tolvik.ops.convert: the encoder classes. A Python Encoder becomes a core
// encoder through encoder_into_core when a pipeline stage is built from it.
#include <nanobind/nanobind.h>

#include <memory>

#include "ops/convert/encoder.hpp"
#include "ops/convert/gcode_types.hpp"

namespace tolvik::py::convert {

namespace nb = nanobind;

// Raises TypeError "Unknown encoder spec type: {}" for a spec of no known class.
std::shared_ptr<const ops::convert::Encoder> encoder_into_core(nb::handle encoder);
// The dialect of a GcodeDialectSpec argument, or TypeError naming `name`.
const ops::convert::GcodeDialectSpec& dialect_arg(const char* name, nb::handle h);
// A new Python EncodeOutput sharing `out`.
nb::object wrap_output(std::shared_ptr<const ops::convert::EncodeOutput> out);
// Python bytearray of a byte form.
nb::object to_bytearray(const std::vector<std::uint8_t>& bytes);

}  // namespace tolvik::py::convert
