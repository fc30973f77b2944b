#include "python/bind/pickle_by_name.hpp"

#include <nanobind/stl/string.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace tolvik::py {

namespace {

// The submodules are named by their leaf (`polygon`), so a function's
// `__module__` cannot be imported: its place is found in `sys.modules`
// instead, as "dotted.module:Qualified.name" for `pkgutil.resolve_name`.
// Keyed by identity, holding no reference: the functions live as long as
// their modules.
std::unordered_map<PyObject*, std::string>* g_names = nullptr;
PyTypeObject* g_func_type = nullptr;
PyTypeObject* g_method_type = nullptr;

bool is_function(nb::handle h) {
  PyTypeObject* t = Py_TYPE(h.ptr());
  return t == g_func_type || t == g_method_type;
}

void enter_class(std::unordered_map<PyObject*, std::string>& names, nb::handle cls, const std::string& prefix) {
  // A class's __dict__ is a mapping proxy: walked through its items.
  for (nb::handle item : nb::getattr(cls, "__dict__").attr("items")()) {
    nb::handle key = item[0], value = item[1];
    if (!nb::isinstance<nb::str>(key)) continue;
    const std::string name = nb::cast<std::string>(key);
    if (is_function(value)) names.try_emplace(value.ptr(), prefix + "." + name);
  }
}

const std::unordered_map<PyObject*, std::string>& names() {
  if (g_names) return *g_names;
  auto found = std::make_unique<std::unordered_map<PyObject*, std::string>>();
  nb::dict modules = nb::borrow<nb::dict>(nb::module_::import_("sys").attr("modules"));
  for (auto [key, module] : modules) {
    if (!nb::isinstance<nb::str>(key)) continue;
    const std::string dotted = nb::cast<std::string>(key);
    if (dotted != "tolvik" && dotted.rfind("tolvik.", 0) != 0) continue;
    PyObject* dict = PyObject_GetAttrString(module.ptr(), "__dict__");
    if (!dict) throw nb::python_error();
    nb::dict members = nb::steal<nb::dict>(dict);
    for (auto [name, value] : members) {
      if (!nb::isinstance<nb::str>(name)) continue;
      const std::string leaf = nb::cast<std::string>(name);
      if (is_function(value)) {
        found->try_emplace(value.ptr(), dotted + ":" + leaf);
      } else if (PyType_Check(value.ptr())) {
        enter_class(*found, value, dotted + ":" + leaf);
      }
    }
  }
  g_names = found.release();
  return *g_names;
}

nb::object reduce_function(nb::handle f) {
  const auto& known = names();
  auto it = known.find(f.ptr());
  if (it == known.end()) {
    nb::object error = nb::module_::import_("pickle").attr("PicklingError");
    PyErr_SetString(error.ptr(), ("cannot pickle " + nb::cast<std::string>(nb::repr(f)) +
                                  ": it is not reachable from the tolvik module tree")
                                     .c_str());
    throw nb::python_error();
  }
  nb::object resolve = nb::module_::import_("pkgutil").attr("resolve_name");
  return nb::make_tuple(resolve, nb::make_tuple(nb::str(it->second.c_str())));
}

nb::object reduce_bound_method(nb::handle m) {
  nb::object getattr_fn = nb::module_::import_("builtins").attr("getattr");
  return nb::make_tuple(getattr_fn, nb::make_tuple(nb::getattr(m, "__self__"),
                                                   nb::getattr(nb::getattr(m, "__func__"), "__name__")));
}

// Classes made in a module named by its leaf report that leaf as their
// `__module__`; they get the dotted path, under which `sys.modules` has it, so
// that pickle (and cloudpickle, which sends unimportable classes by value)
// find them by name.
void name_classes_by_their_module() {
  nb::dict modules = nb::borrow<nb::dict>(nb::module_::import_("sys").attr("modules"));
  for (auto [key, module] : modules) {
    if (!nb::isinstance<nb::str>(key)) continue;
    const std::string dotted = nb::cast<std::string>(key);
    if (dotted.rfind("tolvik.", 0) != 0) continue;
    const nb::str leaf(dotted.substr(dotted.rfind('.') + 1).c_str());
    PyObject* dict = PyObject_GetAttrString(module.ptr(), "__dict__");
    if (!dict) throw nb::python_error();
    nb::dict members = nb::steal<nb::dict>(dict);
    for (auto [name, value] : members) {
      if (!PyType_Check(value.ptr()) || !nb::hasattr(value, "__module__")) continue;
      if (nb::getattr(value, "__module__").equal(leaf)) nb::setattr(value, "__module__", nb::str(dotted.c_str()));
    }
  }
}

}  // namespace

void register_pickling_by_name(nb::handle top) {
  name_classes_by_their_module();
  // The three function types of the binding library, read off objects it made.
  nb::object geo = nb::getattr(top, "geo");
  nb::object geometry = nb::getattr(geo, "Geometry");
  g_func_type = Py_TYPE(nb::getattr(geometry, "from_dict").ptr());
  g_method_type = Py_TYPE(nb::getattr(geometry, "copy").ptr());
  nb::object bound_type = nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(nb::getattr(geometry(), "copy").ptr())));
  nb::object pickle = nb::module_::import_("copyreg").attr("pickle");
  nb::object by_name = nb::cpp_function(&reduce_function);
  pickle(nb::handle(reinterpret_cast<PyObject*>(g_func_type)), by_name);
  pickle(nb::handle(reinterpret_cast<PyObject*>(g_method_type)), by_name);
  pickle(bound_type, nb::cpp_function(&reduce_bound_method));
}

}  // namespace tolvik::py
