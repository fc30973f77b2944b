#pragma once
// Register functions of the submodules of tolvik.ops.feature, called in order
// by the package's own register, and the argument forms they share.
#include <nanobind/nanobind.h>

#include "geo/types.hpp"
#include "python/registry.hpp"

namespace tolvik::py::feature {

void register_narrow(Module& feature);
void register_near(Module& feature);
void register_ramp(Module& feature);
void register_slot_path(Module& feature);

// None stands for no polygons.
geo::Polygons to_optional_polygons(nb::handle obj);

}  // namespace tolvik::py::feature
