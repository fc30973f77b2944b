// tolvik.ops.transform.optimize: its spec class.
#include <nanobind/stl/string.h>

#include "ops/transform/specs.hpp"
#include "python/bind/convert.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace T = ops::transform;

namespace {

std::vector<std::string> texts(nb::handle obj) {
  std::vector<std::string> out;
  for (const nb::object& item : sequence_items(obj)) {
    if (!nb::isinstance<nb::str>(item)) raise_type_error(not_instance_message(item, "str"));
    out.push_back(nb::cast<std::string>(item));
  }
  return out;
}

}  // namespace

void register_optimize(Module& parent) {
  Module m = child_module("optimize");
  auto c = spec_class<T::OptimizeSpec>(m, "tolvik.ops.transform.optimize", "OptimizeSpec",
                                       "Holds the parameters of the Optimize (travel optimization) transformer.");
  c.def(
      "__init__",
      [](T::OptimizeSpec* s, nb::handle allow_flip, nb::handle preserve_first, nb::handle preserve_order) {
        bool flip = bool_arg("allow_flip", allow_flip);
        bool first = bool_arg("preserve_first", preserve_first);
        new (s) T::OptimizeSpec{flip, first, arg("preserve_order", texts, preserve_order)};
      },
      nb::arg("allow_flip").none(), nb::arg("preserve_first").none(), nb::arg("preserve_order").none(),
      nb::sig("def __init__(self, allow_flip, preserve_first, preserve_order)"));
  c.def_prop_ro("allow_flip", [](const T::OptimizeSpec& s) { return s.allow_flip; },
                "Whether subpaths may be traversed in reverse.");
  c.def_prop_ro("preserve_first", [](const T::OptimizeSpec& s) { return s.preserve_first; },
                "Whether the first workpiece stays in place.");
  c.def_prop_ro(
      "preserve_order",
      [](const T::OptimizeSpec& s) {
        nb::list out;
        for (const std::string& t : s.preserve_order) out.append(nb::str(t.data(), t.size()));
        return out;
      },
      "Workpiece uids whose relative order must not change.");
  finish_child(parent, m, "tolvik.ops.transform.optimize");
}

}  // namespace tolvik::py::transform
