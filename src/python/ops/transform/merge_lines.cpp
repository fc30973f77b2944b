// tolvik.ops.transform.merge_lines: its spec class.
#include "ops/transform/specs.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace T = ops::transform;

void register_merge_lines(Module& parent) {
  Module m = child_module("merge_lines");
  auto c = spec_class<T::MergeLinesSpec>(m, "tolvik.ops.transform.merge_lines", "MergeLinesSpec",
                                         "Holds the parameters of the MergeLines transformer.");
  def_spec_init(c, "MergeLinesSpec", {"tolerance"},
      [](T::MergeLinesSpec* s, nb::handle tolerance) { new (s) T::MergeLinesSpec{f64_arg("tolerance", tolerance)}; },
      nb::sig("def __init__(self, tolerance)"));
  c.def_prop_ro("tolerance", [](const T::MergeLinesSpec& s) { return s.tolerance; },
                "Greatest distance at which lines count as collinear, in mm.");
  finish_child(parent, m, "tolvik.ops.transform.merge_lines");
}

}  // namespace tolvik::py::transform
