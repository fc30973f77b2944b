// tolvik.ops.transform.drag_knife: its spec class.
#include "ops/transform/specs.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace core_transform = ops::transform;

// Publishes a child module with a value class of two doubles, both required by the constructor and
// readable but not assignable from Python afterwards.
void register_drag_knife(Module& parent) {
  Module m = child_module("drag_knife");
  auto c = spec_class<core_transform::DragKnifeSpec>(m, "tolvik.ops.transform.drag_knife", "DragKnifeSpec",
                                        "Holds the parameters of the DragKnife transformer.");
  def_spec_init(c, "DragKnifeSpec", {"offset_mm", "swivel_angle_deg"},
      [](core_transform::DragKnifeSpec* s, nb::handle offset_mm, nb::handle swivel_angle_deg) {
        // Braces evaluate left to right, so if both arguments are bad the error names offset_mm.
        // Both fields are doubles, so swapping the two would still compile; the order here has to
        // follow the fields of the struct.
        new (s) core_transform::DragKnifeSpec{f64_arg("offset_mm", offset_mm), f64_arg("swivel_angle_deg", swivel_angle_deg)};
      },
      nb::sig("def __init__(self, offset_mm, swivel_angle_deg)"));
  c.def_prop_ro("offset_mm", [](const core_transform::DragKnifeSpec& s) { return s.offset_mm; },
                "Distance between blade tip and pivot, in mm.");
  c.def_prop_ro("swivel_angle_deg", [](const core_transform::DragKnifeSpec& s) { return s.swivel_angle_deg; },
                "Largest direction change, in degrees, swivelled with the blade down.");
  finish_child(parent, m, "tolvik.ops.transform.drag_knife");
}

}  // namespace tolvik::py::transform
