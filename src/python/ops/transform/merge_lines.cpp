// tolvik.ops.transform.merge_lines: its spec class.
#include "ops/transform/specs.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace core_transform = ops::transform;

// Publishes a child module with a value class around a single double, which Python sets through
// the constructor and can only read afterwards.
void register_merge_lines(Module& parent) {
  Module m = child_module("merge_lines");
  auto c = spec_class<core_transform::MergeLinesSpec>(m, "tolvik.ops.transform.merge_lines", "MergeLinesSpec",
                                         "Holds the parameters of the MergeLines transformer.");
  def_spec_init(c, "MergeLinesSpec", {"tolerance"},
      [](core_transform::MergeLinesSpec* s, nb::handle tolerance) { new (s) core_transform::MergeLinesSpec{f64_arg("tolerance", tolerance)}; },
      nb::sig("def __init__(self, tolerance)"));
  c.def_prop_ro("tolerance", [](const core_transform::MergeLinesSpec& s) { return s.tolerance; },
                "Greatest distance at which lines count as collinear, in mm.");
  // Comes last so that the module already contains its class when it is attached to the parent and
  // entered in sys.modules.
  finish_child(parent, m, "tolvik.ops.transform.merge_lines");
}

}  // namespace tolvik::py::transform
