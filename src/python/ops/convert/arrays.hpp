#pragma once
// The column form of Ops: numpy arrays of the motion rows, JSON text of the
// state commands and markers.
#include <nanobind/nanobind.h>

#include "ops/container/ops.hpp"

namespace tolvik::py::ops_arrays {

namespace nb = nanobind;

nb::dict ops_to_numpy_arrays(const ops::container::Ops& ops);
// `arrays` must be a dict; the container is published only when complete.
ops::container::Ops ops_from_numpy_arrays(nb::handle arrays);

}  // namespace tolvik::py::ops_arrays
