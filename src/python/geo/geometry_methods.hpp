#pragma once
#include <nanobind/nanobind.h>

#include "geo/geometry.hpp"

namespace tolvik::py {
// The transform, query and topology methods of the Geometry class.
void bind_geometry_methods(nanobind::class_<geo::Geometry>& cls);
}  // namespace tolvik::py
