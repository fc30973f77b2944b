// tolvik.ops.transform.multipass: its spec class.
#include "ops/transform/specs.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace core_transform = ops::transform;

// Publishes a child module with a value class that pairs an unsigned 32-bit count with a double,
// both fixed at construction.
void register_multipass(Module& parent) {
  Module m = child_module("multipass");
  auto c = spec_class<core_transform::MultiPassSpec>(m, "tolvik.ops.transform.multipass", "MultiPassSpec",
                                        "Holds the parameters of the MultiPass transformer.");
  def_spec_init(c, "MultiPassSpec", {"passes", "z_step_down"},
      [](core_transform::MultiPassSpec* s, nb::handle passes, nb::handle z_step_down) {
        // The count goes through u32_arg and the step through f64_arg, in that order, so a bad
        // count is reported first. MultiPassSpec(3, 0.5) and MultiPassSpec(z_step_down=0.5,
        // passes=3) store the same values.
        new (s) core_transform::MultiPassSpec{u32_arg("passes", passes), f64_arg("z_step_down", z_step_down)};
      },
      nb::sig("def __init__(self, passes, z_step_down)"));
  c.def_prop_ro("passes", [](const core_transform::MultiPassSpec& s) { return s.passes; },
                "Total number of passes, at least 1.");
  c.def_prop_ro("z_step_down", [](const core_transform::MultiPassSpec& s) { return s.z_step_down; },
                "Distance moved down in Z after each pass, in mm.");
  finish_child(parent, m, "tolvik.ops.transform.multipass");
}

}  // namespace tolvik::py::transform
