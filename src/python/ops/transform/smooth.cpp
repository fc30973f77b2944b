// tolvik.ops.transform.smooth: its spec class.
#include "ops/transform/specs.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace core_transform = ops::transform;

// Publishes a child module with a value class that combines an unsigned integer and a double, both
// required and read-only once set.
void register_smooth(Module& parent) {
  Module m = child_module("smooth");
  auto c = spec_class<core_transform::SmoothSpec>(m, "tolvik.ops.transform.smooth", "SmoothSpec",
                                     "Holds the parameters of the Smooth transformer.");
  def_spec_init(c, "SmoothSpec", {"amount", "corner_angle_threshold"},
      [](core_transform::SmoothSpec* s, nb::handle amount, nb::handle corner_angle_threshold) {
        // amount must pass u32_arg, whereas the threshold takes any value f64_arg accepts. The
        // range of 0 to 100 given in the property text is not tested in this lambda.
        new (s) core_transform::SmoothSpec{u32_arg("amount", amount), f64_arg("corner_angle_threshold", corner_angle_threshold)};
      },
      nb::sig("def __init__(self, amount, corner_angle_threshold)"));
  c.def_prop_ro("amount", [](const core_transform::SmoothSpec& s) { return s.amount; },
                "Smoothing strength from 0 to 100; 0 is a no-op.");
  c.def_prop_ro("corner_angle_threshold", [](const core_transform::SmoothSpec& s) { return s.corner_angle_threshold; },
                "Internal angle in degrees: sharper corners are preserved.");
  finish_child(parent, m, "tolvik.ops.transform.smooth");
}

}  // namespace tolvik::py::transform
