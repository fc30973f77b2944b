#pragma once
// Module operations every register uses: create under the leaf name, the
// `__all__` rule of add, submodules and sys.modules entries.
#include <nanobind/nanobind.h>

#include <initializer_list>
#include <utility>

namespace tolvik::py {

namespace nb = nanobind;

// A plain module object named by its leaf; `doc` may be null.
nb::module_ new_module(const char* leaf, const char* doc = nullptr);
// Appends `name` to the module's `__all__`, creating the list on first use.
void append_all(nb::handle module, const char* name);
// The add rule: append to `__all__`, then set the attribute.
void add(nb::handle module, const char* name, nb::handle value);
// Adds `child` under the part of its `__name__` after the last dot.
void add_submodule(nb::handle parent, nb::handle child);
// Sets an explicit `__all__` before anything else is added.
void set_all(nb::handle module, std::initializer_list<const char*> names);
void enter_sys_modules(const char* dotted, nb::handle module);

// Defines a module function and records it in `__all__`.
template <class Func, class... Extra>
void def(nb::module_& m, const char* name, Func&& f, const Extra&... extra) {
  m.def(name, std::forward<Func>(f), extra...);
  append_all(m, name);
}

// Records a class bound with nb::class_<T>(m, name) in `__all__`.
inline void added_class(nb::handle m, const char* name) { append_all(m, name); }

}  // namespace tolvik::py
