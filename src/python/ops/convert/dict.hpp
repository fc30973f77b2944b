#pragma once
// The JSON-ready dict form of Ops; the one-command pair also carries the state
// commands and markers of the array form.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ops/container/ops.hpp"

namespace tolvik::py::ops_dict {

namespace nb = nanobind;

nb::dict ops_to_dict(const ops::container::Ops& ops);
// index < ops.size().
nb::dict cmd_to_dict(const ops::container::Ops& ops, std::size_t index);
// `data` must be a dict; the container is published only when complete.
ops::container::Ops ops_from_dict(nb::handle data);
// Appends the command the dict describes, or raises and appends nothing.
void create_and_append_command(nb::handle command, ops::container::Ops& ops);

// The extra-axis values as a dict from axis label to float, in stored order.
nb::dict axes_to_label_dict(const ops::AxisValues& axes);

// Strict scalar conversions shared with the array form: ints refuse floats and
// raise OverflowError out of range; strings refuse anything else.
std::int32_t to_i32(nb::handle obj);
std::uint32_t to_u32(nb::handle obj);
std::string to_str(nb::handle obj);

}  // namespace tolvik::py::ops_dict
