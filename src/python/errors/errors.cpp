/*
 * Turns core errors into Python exceptions: the kind of an error selects the class and its message
 * becomes the text. Binding code can raise one directly, while the translator catches those that
 * escape as C++ exceptions; both go through the same mapping. Three exception classes belong to
 * the module itself and are cached in file-level pointers that are filled on first request, which
 * relies on the interpreter lock being held.
 */
#include "python/errors/errors.hpp"

#include <stdexcept>

#include "lib/alloc.hpp"

namespace tolvik::py {

namespace {

// Created under the interpreter lock during the import; later requests read it.
PyObject* own_class(PyObject*& cell, const char* qualified) {
  // The cell keeps the new reference and never gives it up. After a failure it stays null, so the
  // next request tries again.
  if (!cell) {
    cell = PyErr_NewException(qualified, PyExc_RuntimeError, nullptr);
    if (!cell) {
      PyErr_Clear();
      throw std::runtime_error("Failed to initialize new exception type.");
    }
  }
  return cell;
}

PyObject* g_routing = nullptr;
PyObject* g_resume = nullptr;
PyObject* g_cancelled = nullptr;

PyObject* class_for(lib::ErrorKind kind) {
  using K = lib::ErrorKind;
  switch (kind) {
    case K::SvgParseError:
    case K::SvgInvalidPath:
    case K::SvgEmptyPath:
    case K::InvalidPolygon:
    case K::ContourError:
    case K::InvalidCommand:
    case K::SerializationError:
    case K::MultiAxis:
    case K::NotSingleAxis:
      return PyExc_ValueError;
    case K::UnknownCommandType:
      return PyExc_TypeError;
    case K::Cancelled:
      // KeyboardInterrupt does not derive from Exception, so a Python "except Exception" lets a
      // cancellation pass.
      return PyExc_KeyboardInterrupt;
    case K::ResumePointNotFound:
      return resume_point_not_found_error_class().ptr();
    case K::RoutingError:
      return routing_error_class().ptr();
    // Kinds not listed above, including ones added later, surface as RuntimeError.
    default:
      return PyExc_RuntimeError;
  }
}

}  // namespace

nb::handle routing_error_class() { return own_class(g_routing, "tolvik.ops.assembly.adaptive.RoutingError"); }
nb::handle resume_point_not_found_error_class() {
  return own_class(g_resume, "tolvik.ops.assembly.adaptive.ResumePointNotFoundError");
}
nb::handle pipeline_cancelled_class() { return own_class(g_cancelled, "tolvik.pipeline.execute.PipelineCancelled"); }

void set_python_error(const lib::TolvikError& e) { PyErr_SetString(class_for(e.kind()), e.message().c_str()); }

void raise(const lib::TolvikError& e) {
  set_python_error(e);
  throw nb::python_error();
}

void install_exception_translator() {
  nb::register_exception_translator([](const std::exception_ptr& p, void*) {
    try {
      // Rethrowing is how the type is recovered. A handler that sets the error and returns marks
      // the exception as translated.
      std::rethrow_exception(p);
    } catch (const lib::TolvikError& e) {
      set_python_error(e);
    } catch (const lib::ValueError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const lib::TypeError& e) {
      PyErr_SetString(PyExc_TypeError, e.what());
    } catch (const lib::OutOfMemory& e) {
      PyErr_SetString(PyExc_MemoryError, e.what());
    }
    // Anything else goes on to nanobind's own translation (std::exception
    // becomes RuntimeError), never a crash.
  });
}

}  // namespace tolvik::py
