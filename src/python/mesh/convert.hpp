#pragma once
// Conversions shared by the tolvik.mesh bindings.
#include <nanobind/nanobind.h>

#include <string>

#include "mesh/types.hpp"

namespace tolvik::py::mesh_bind {

namespace nb = nanobind;

// A TriangleMesh object, borrowed for the call; anything else is a TypeError.
const mesh::TriangleMesh& to_triangle_mesh(nb::handle obj);

// Raises the message as a Python exception of type `type`.
[[noreturn]] void raise_message(PyObject* type, const std::string& msg);

// The optional-argument rule: None means the default.
inline bool given(nb::handle obj) { return obj.is_valid() && !obj.is_none(); }

}  // namespace tolvik::py::mesh_bind
