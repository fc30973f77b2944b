// tolvik.ops.transform.overscan: its spec class.
#include "ops/transform/specs.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace core_transform = ops::transform;

// Publishes a child module with a value class for one distance, converted to a double on
// construction and exposed without a setter.
void register_overscan(Module& parent) {
  Module m = child_module("overscan");
  auto c = spec_class<core_transform::OverscanSpec>(m, "tolvik.ops.transform.overscan", "OverscanSpec",
                                       "Holds the parameters of the Overscan transformer.");
  def_spec_init(c, "OverscanSpec", {"distance_mm"},
      [](core_transform::OverscanSpec* s, nb::handle distance_mm) {
        // Constructs into the storage nanobind supplies; a failed conversion raises an error
        // naming distance_mm and leaves nothing built.
        new (s) core_transform::OverscanSpec{f64_arg("distance_mm", distance_mm)};
      },
      nb::sig("def __init__(self, distance_mm)"));
  c.def_prop_ro("distance_mm", [](const core_transform::OverscanSpec& s) { return s.distance_mm; },
                "Overscan distance, in mm.");
  finish_child(parent, m, "tolvik.ops.transform.overscan");
}

}  // namespace tolvik::py::transform
