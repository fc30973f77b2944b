#pragma once
// Small value classes for the command vocabulary and machine modes: members are
// class attributes holding one byte code, with read-only `name` and `value`,
// "Class.MEMBER" as repr and str, equality only within the class, no ordering
// and no constructor. Only the mode classes hash.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "lib/siphash.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/enum.hpp"
#include "python/bind/module.hpp"

namespace tolvik::py::value_class {

// The hash of a mode member: SipHash-1-3 (zero key) of the code as a u64.
inline std::int64_t code_hash(std::uint8_t code) {
  lib::SipHash13 h;
  h.write_u64(code);
  auto v = static_cast<std::int64_t>(h.finish());
  return v == -1 ? -2 : v;
}

struct Docs {
  const char* cls = nullptr;
  const char* value = nullptr;
  const char* name = nullptr;
  const char* repr = nullptr;
};

// Box is a struct holding `std::uint8_t code`.
template <class Box>
nb::class_<Box> add(nb::module_& m, const char* module_name, const char* cls_name,
                    std::initializer_list<std::pair<const char*, std::uint8_t>> members, bool hashable,
                    const Docs& docs) {
  auto names = std::make_shared<std::string[]>(256);
  for (const auto& [member, code] : members) names[code] = member;
  nb::class_<Box> cls = docs.cls ? nb::class_<Box>(m, cls_name, docs.cls, nb::type_slots(member_enum::slots))
                                : nb::class_<Box>(m, cls_name, nb::type_slots(member_enum::slots));
  added_class(m, cls_name);
  cls.attr("__module__") = module_name;
  std::string prefix = std::string(cls_name) + ".";
  auto value = [](const Box& b) { return static_cast<int>(b.code); };
  auto name = [names](const Box& b) { return names[b.code]; };
  if (docs.value)
    cls.def_prop_ro("value", value, docs.value);
  else
    cls.def_prop_ro("value", value);
  if (docs.name)
    cls.def_prop_ro("name", name, docs.name);
  else
    cls.def_prop_ro("name", name);
  auto repr = [names, prefix](const Box& b) { return prefix + names[b.code]; };
  if (docs.repr)
    cls.def("__repr__", repr, docs.repr);
  else
    cls.def("__repr__", repr);
  auto eq = [](const Box& a, nb::handle b) -> nb::object {
    if (!nb::isinstance<Box>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
    return nb::bool_(a.code == ready_cast<const Box>(b).code);
  };
  auto ne = [](const Box& a, nb::handle b) -> nb::object {
    if (!nb::isinstance<Box>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
    return nb::bool_(a.code != ready_cast<const Box>(b).code);
  };
  cls.def("__eq__", eq, nb::is_operator());
  cls.def("__ne__", ne, nb::is_operator());
  if (hashable)
    cls.def("__hash__", [](const Box& b) { return code_hash(b.code); });
  else
    cls.attr("__hash__") = nb::none();
  for (const auto& [member, code] : members) cls.attr(member) = nb::cast(Box{code}, nb::rv_policy::move);
  return cls;
}

// The code of an argument that must be a member of Box's class; anything else
// is the argument error naming `arg_name`.
template <class Box>
std::uint8_t code_of(const char* arg_name, const char* cls_name, nb::handle obj) {
  return arg(
      arg_name,
      [cls_name](nb::handle o) {
        if (!nb::isinstance<Box>(o)) raise_type_error(not_instance_message(o, cls_name));
        return ready_cast<const Box>(o).code;
      },
      obj);
}

}  // namespace tolvik::py::value_class
