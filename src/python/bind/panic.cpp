/*
 * Turns a lib::Panic into one Python exception class that is created on demand and then kept.
 * Installing asks for the class before it registers the translator, because the translator hands
 * g_panic to Python without checking it for null.
 */
#include "python/bind/panic.hpp"

#include <stdexcept>

#include "lib/panic.hpp"

namespace tolvik::py {

namespace {
PyObject* g_panic = nullptr;
bool g_installed = false;
}  // namespace

nb::handle panic_exception_class() {
  if (!g_panic) {
    g_panic = PyErr_NewExceptionWithDoc("tolvik.PanicException",
                                        "A core operation aborted on a broken precondition.", PyExc_BaseException,
                                        nullptr);
    if (!g_panic) throw nb::python_error();
  }
  return g_panic;
}

void install_panic_translator() {
  if (g_installed) return;
  panic_exception_class();
  nb::register_exception_translator([](const std::exception_ptr& p, void*) {
    try {
      // Rethrowing gives the exception its type back; one that is not a lib::Panic leaves the
      // lambda, and nanobind tries its next translator.
      std::rethrow_exception(p);
    } catch (const lib::Panic& e) {
      PyErr_SetString(g_panic, e.what());
    }
  });
  g_installed = true;
}

}  // namespace tolvik::py
