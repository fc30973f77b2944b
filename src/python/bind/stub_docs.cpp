// Sets the stub tree's documentation on the module tree. A nanobind function
// has no writable __doc__: its text lives in the function record, which this
// file rewrites through nanobind's internal layout (the nanobind version is
// pinned exactly for the module entry already).
#include "python/bind/stub_docs.hpp"

#include <nb_internals.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace tolvik::py {

namespace nb = nanobind;

namespace {

// obj.<name>, or a class's own namespace entry (a property or a
// staticmethod object as stored); a null object when there is none.
nb::object member_of(nb::handle obj, std::string_view name) {
  const std::string key(name);
  if (PyType_Check(obj.ptr())) {
    nb::object dict = nb::steal(PyObject_GetAttrString(obj.ptr(), "__dict__"));
    if (!dict) throw nb::python_error();
    PyObject* v = PyMapping_GetItemString(dict.ptr(), key.c_str());
    if (!v) PyErr_Clear();
    return nb::steal(v);
  }
  PyObject* v = PyObject_GetAttrString(obj.ptr(), key.c_str());
  if (!v) PyErr_Clear();
  return nb::steal(v);
}

// Walks a dotted path; null when a step is missing.
nb::object resolve(nb::handle from, std::string_view path) {
  nb::object cur = nb::borrow(from);
  while (!path.empty() && cur) {
    const std::size_t dot = path.find('.');
    cur = member_of(cur, path.substr(0, dot));
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  return cur;
}

bool is_nb_func(nb::handle obj) {
  PyTypeObject* t = Py_TYPE(obj.ptr());
  return t == nb::detail::internals->nb_func || t == nb::detail::internals->nb_method;
}

// Every overload of a nanobind function gets the same text.
void set_function_doc(nb::handle func, const char* doc) {
  nb::detail::func_data* f = nb::detail::nb_func_data(func.ptr());
  const Py_ssize_t n = Py_SIZE(func.ptr());
  for (Py_ssize_t i = 0; i < n; ++i) {
    char* copy = strdup(doc);
    if (!copy) throw std::bad_alloc();
    if (f[i].flags & (uint32_t)nb::detail::func_flags::has_doc) std::free(const_cast<char*>(f[i].doc));
    f[i].doc = copy;
    f[i].flags |= (uint32_t)nb::detail::func_flags::has_doc;
  }
  reinterpret_cast<nb::detail::nb_func*>(func.ptr())->doc_uniform = true;
}

void set_attr_doc(nb::handle obj, const char* doc) {
  if (PyObject_SetAttrString(obj.ptr(), "__doc__", nb::str(doc).ptr()) != 0) throw nb::python_error();
}

void set_doc(nb::handle obj, const char* doc) {
  if (is_nb_func(obj)) {
    set_function_doc(obj, doc);
  } else if (PyObject_TypeCheck(obj.ptr(), &PyProperty_Type)) {
    // help() reads the property's own text; its getter carries it too.
    nb::object getter = nb::steal(PyObject_GetAttrString(obj.ptr(), "fget"));
    if (!getter) throw nb::python_error();
    if (is_nb_func(getter)) set_function_doc(getter, doc);
    set_attr_doc(obj, doc);
  } else if (PyType_Check(obj.ptr())) {
    set_attr_doc(obj, doc);
  } else if (PyObject_HasAttrString(obj.ptr(), "__func__")) {
    // A staticmethod or classmethod object as a class stores it.
    nb::object func = nb::steal(PyObject_GetAttrString(obj.ptr(), "__func__"));
    if (!func) throw nb::python_error();
    if (is_nb_func(func)) set_function_doc(func, doc);
  }
}

}  // namespace

void apply_stub_docs(nb::handle top) {
  for (std::size_t i = 0; i < kStubDocCount; ++i) {
    const StubDoc& e = kStubDocs[i];
    nb::object mod = resolve(top, e.module);
    if (!mod) continue;
    nb::object obj = resolve(mod, e.member);
    if (obj) set_doc(obj, e.doc);
  }
}

}  // namespace tolvik::py
