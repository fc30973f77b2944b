/*
 * Turns Python arguments into the plain values that assembler specs hold, and wraps bare Ops as an
 * assembly result. The scalar readers pass a converter to a shared helper together with the
 * argument's name, while both cut choices run through one reader that keeps unlisted text and
 * warns about it.
 */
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
        // Checked first so that a non-string is refused with a type message before any UTF-8
        // conversion.
        if (!PyUnicode_Check(o.ptr())) raise_type_error(not_instance_message(o, "str"));
        return to_utf8(o);
      },
      obj);
}

bool bool_arg(const char* name, nb::handle obj) { return arg(name, to_strict_bool, obj); }

std::string choice_arg(const char* name, nb::handle obj, std::initializer_list<const char*> allowed,
                       const char* fallback, bool exact) {
  std::string value = str_arg(name, obj);
  // Folds ASCII letters only, and nothing when the match must be exact.
  auto lower = [exact](std::string t) {
    if (!exact)
      for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return t;
  };
  const std::string key = lower(value);
  std::string listed;
  for (const char* a : allowed) {
    // The folded key is compared, but the caller's spelling is returned: "Inside" matches and
    // stays "Inside".
    if (key == a) return value;
    listed += (listed.empty() ? "\"" : ", \"") + std::string(a) + "\"";
  }
  const std::string message = std::string(name) + " \"" + value + "\" is none of " + listed +
                              ": it is taken as \"" + fallback + "\"";
  // A nonzero result means a warning filter turned the warning into an exception, which is already
  // set and must be passed on.
  if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw nb::python_error();
  return value;
}

std::string cut_side_arg(nb::handle obj) {
  return choice_arg("cut_side", obj, {"outside", "inside", "centerline"}, "centerline");
}

std::string cut_order_arg(nb::handle obj) {
  return choice_arg("cut_order", obj, {"inside_outside", "outside_inside"}, "outside_inside");
}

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
