#pragma once
// Enumerations as plain classes: one shared instance per member in the class
// dict, compared by identity, int() gives the value, str() and repr() give
// "Class.MEMBER", no constructor.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"

namespace tolvik::py::member_enum {

// Members live in their class's dict and refer to their class: the collector
// must see that cycle, or the types would outlive the interpreter.
inline int traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  return 0;
}
inline int clear(PyObject*) { return 0; }
inline PyType_Slot slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(traverse)},
                              {Py_tp_clear, reinterpret_cast<void*>(clear)},
                              {0, nullptr}};

// Box is a struct holding one `Enum value`. Returns the class.
template <class Box, class Enum>
nb::object add(nb::module_& m, const char* module_name, const char* name,
               std::initializer_list<std::pair<const char*, Enum>> members, const char* doc = nullptr) {
  auto cls = doc ? nb::class_<Box>(m, name, doc, nb::type_slots(slots)) : nb::class_<Box>(m, name, nb::type_slots(slots));
  added_class(m, name);
  cls.attr("__module__") = module_name;
  nb::dict names;
  for (const auto& [member_name, value] : members)
    names[nb::int_(static_cast<int>(value))] = std::string(name) + "." + member_name;
  cls.def("__int__", [](const Box& b) { return static_cast<int>(b.value); });
  auto text = [names](const Box& b) { return nb::cast<std::string>(names[nb::int_(static_cast<int>(b.value))]); };
  cls.def("__str__", text);
  cls.def("__repr__", text);
  for (const auto& [member_name, value] : members) cls.attr(member_name) = nb::cast(Box{value}, nb::rv_policy::move);
  return cls;
}

// The member an argument holds; anything else is the argument error
// "argument '<name>': '<type>' object is not an instance of '<cls>'".
template <class Box>
auto value_of(const char* name, const char* cls, nb::handle obj) {
  return arg(
      name,
      [cls](nb::handle o) {
        if (!nb::isinstance<Box>(o)) raise_type_error(not_instance_message(o, cls));
        return ready_cast<const Box>(o).value;
      },
      obj);
}

}  // namespace tolvik::py::member_enum
