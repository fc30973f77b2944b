/*
 * Creates Python modules and maintains their __all__ lists as names are added. add_submodule goes
 * through add, which calls append_all first, so a name is listed before its attribute is set.
 * set_all replaces the whole list, so names appended earlier are lost.
 */
#include "python/bind/module.hpp"

#include <nanobind/stl/string.h>

#include <string>

namespace tolvik::py {

nb::module_ new_module(const char* leaf, const char* doc) {
  PyObject* m = PyModule_New(leaf);
  if (!m) throw nb::python_error();
  nb::module_ mod = nb::steal<nb::module_>(m);
  if (doc) nb::setattr(mod, "__doc__", nb::str(doc));
  return mod;
}

void append_all(nb::handle module, const char* name) {
  PyObject* all = PyObject_GetAttrString(module.ptr(), "__all__");
  if (!all) {
    // Only a missing attribute means first use; another lookup error goes to the caller.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
    PyErr_Clear();
    all = PyList_New(0);
    if (!all) throw nb::python_error();
    if (PyObject_SetAttrString(module.ptr(), "__all__", all) != 0) {
      Py_DECREF(all);
      throw nb::python_error();
    }
  }
  // Takes over the one reference that either path above owns, so the throws below do not leak it.
  nb::object list = nb::steal(all);
  if (!PyList_Check(all)) throw nb::type_error("module's __all__ is not a list");
  nb::str s(name);
  if (PyList_Append(all, s.ptr()) != 0) throw nb::python_error();
}

void add(nb::handle module, const char* name, nb::handle value) {
  append_all(module, name);
  nb::setattr(module, name, value);
}

void add_submodule(nb::handle parent, nb::handle child) {
  std::string name = nb::cast<std::string>(nb::getattr(child, "__name__"));
  // For "a.b.c" the last dot is at 3, leaving "c"; a name without a dot is used whole.
  auto dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(dot + 1);
  add(parent, name.c_str(), child);
}

void set_all(nb::handle module, std::initializer_list<const char*> names) {
  nb::list all;
  for (const char* n : names) all.append(nb::str(n));
  nb::setattr(module, "__all__", all);
}

void enter_sys_modules(const char* dotted, nb::handle module) {
  nb::module_ sys = nb::module_::import_("sys");
  nb::object modules = sys.attr("modules");
  modules[dotted] = module;
}

}  // namespace tolvik::py
