#pragma once
// The conversion of core errors to Python exceptions, and the module's own
// exception classes.
#include <nanobind/nanobind.h>

#include "lib/error.hpp"

namespace tolvik::py {

namespace nb = nanobind;

// Sets the Python exception for a core error (the one place kinds map to classes).
void set_python_error(const lib::TolvikError& e);
// Throws the Python exception for a core error.
[[noreturn]] void raise(const lib::TolvikError& e);

// Class objects, created once on first request and kept for the process.
nb::handle routing_error_class();
nb::handle resume_point_not_found_error_class();
nb::handle pipeline_cancelled_class();

// Installs the translator of C++ exceptions escaping into the binding layer.
void install_exception_translator();

}  // namespace tolvik::py
