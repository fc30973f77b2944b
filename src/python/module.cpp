// The extension's entry point and the top of the module tree.
#include <Python.h>

#include "python/bind/module.hpp"
#include "python/bind/pickle_by_name.hpp"
#include "python/bind/stub_docs.hpp"
#include "python/errors/errors.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

// Loads the extension. PyInit_tolvik prepares nanobind and hands Python a module definition; the
// import system then runs exec_tolvik, which fetches the nanobind internals and fills the module
// through module_function. That installs the exception translator first and then registers the
// children, with mesh assembled here from its own parts. A failure during the fill is left as a
// Python error with a return of -1.
void build_mesh(Module& top) {
  Module mesh = new_module("mesh", "Mesh construction, PDE solving, and spiral tracing.");
  register_mesh_build(mesh);
  register_mesh_gradient(mesh);
  register_mesh_laplace(mesh);
  register_mesh_pde(mesh);
  register_mesh_remesh(mesh);
  register_mesh_solid(mesh);
  register_mesh_types(mesh);
  add_submodule(top, mesh);
  enter_sys_modules("tolvik.mesh", mesh);
}

void module_function(Module& top) {
  install_exception_translator();
  register_compressed_array(top);
  register_cnc(top);
  register_fstring(top);
  register_geo(top);
  register_image(top);
  build_mesh(top);
  register_ops(top);
  register_svg(top);
  register_trace(top);
  register_pipeline(top);
}

int exec_tolvik(PyObject* m) {
  // Has to come before any binding, since nanobind's classes and functions rely on these
  // internals. Null ends the import.
  nb::detail::internals = NB_CALL(nb_module_init)(NB_DOMAIN_STR, m);
  if (!nb::detail::internals) return -1;
  try {
    Module top = nb::borrow<Module>(m);
    module_function(top);
    // Not in __all__: the ten children are the module's whole public tree.
    nb::setattr(top, "__version__", nb::str(TOLVIK_VERSION));
    // This step and the next take the filled module, so they follow the registrations.
    apply_stub_docs(top);
    register_pickling_by_name(top);
    return 0;
  } catch (nb::python_error& e) {
    // Raised from the import unchanged.
    e.restore();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return -1;
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_tolvik)},
    {0, nullptr},
};

// The 0 is the state size: no per-module state is kept, and multi-phase initialisation requires a
// value that is not negative.
PyModuleDef g_def = {
    PyModuleDef_HEAD_INIT,
    "tolvik",
    "Python extension module entry-point.",
    0,
    nullptr,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace tolvik::py

extern "C" NB_EXPORT PyObject* PyInit_tolvik(void) {
  nanobind::detail::init_singletons();
  if (!nanobind::detail::nb_backend_init("tolvik")) return nullptr;
  // Returns the definition and not a finished module; the exec slot does the filling later.
  return PyModuleDef_Init(&tolvik::py::g_def);
}
