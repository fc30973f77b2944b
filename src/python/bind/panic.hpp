#pragma once
// The panic exception: a broken precondition of a core operation (lib::Panic)
// reaches Python as this class, derived from BaseException so that a plain
// `except Exception` does not swallow it. The process goes on.
#include <nanobind/nanobind.h>

namespace tolvik::py {

namespace nb = nanobind;

// "tolvik.PanicException", created once on first request.
nb::handle panic_exception_class();
// Registers the translation of lib::Panic; safe to call more than once.
void install_panic_translator();

}  // namespace tolvik::py
