#pragma once
// Functions and methods of the module tree pickle by reference, as builtins
// do: a task sent to a worker process (a pool, dask, joblib) names them.
#include <nanobind/nanobind.h>

namespace tolvik::py {

namespace nb = nanobind;

// Registers the reducers with copyreg; `top` is the built module tree.
void register_pickling_by_name(nb::handle top);

}  // namespace tolvik::py
