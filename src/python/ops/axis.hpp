#pragma once
// Extra-axis values between the core pair list and Python dicts.
#include <nanobind/nanobind.h>

#include "ops/axis.hpp"

namespace tolvik::py {

namespace nb = nanobind;

// A new dict Axis -> float in list order (a repeated axis keeps its later value).
nb::dict axis_map_to_py_helper(const ops::AxisValues& pairs);
// Pairs in the dict's order. Keys: Axis instances (taken as they are) or one
// of the letters "X".."U"; values convert to float.
ops::AxisValues py_to_axis_map_helper(nb::handle mapping);

}  // namespace tolvik::py
