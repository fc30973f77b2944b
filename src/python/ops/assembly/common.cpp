#include "python/ops/assembly/common.hpp"

#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/ops/assembly/assembly.hpp"

namespace tolvik::py::assembly_args {

const ops::part::part::FaceState& default_face(const ops::part::part::Part& part) {
  auto it = part.faces.find(std::string());
  if (it == part.faces.end()) throw lib::ValueError("no default face");
  return it->second;
}

double float_arg(const char* name, nb::handle obj) { return arg(name, to_float, obj); }

std::string str_arg(const char* name, nb::handle obj) {
  return arg(
      name,
      [](nb::handle o) {
        if (!PyUnicode_Check(o.ptr())) raise_type_error(not_instance_message(o, "str"));
        return to_utf8(o);
      },
      obj);
}

bool bool_arg(const char* name, nb::handle obj) { return arg(name, to_strict_bool, obj); }

nb::object ops_result(ops::container::Ops ops) {
  ops::assembly::AssemblyResult r;
  r.ops = std::move(ops);
  return new_assembly_result(std::move(r));
}

}  // namespace tolvik::py::assembly_args

namespace tolvik::py::assembly_args {

nb::module_ child_module(nb::module_& assembly, const char* leaf) {
  return nb::borrow<nb::module_>(nb::getattr(assembly, leaf));
}

}  // namespace tolvik::py::assembly_args
