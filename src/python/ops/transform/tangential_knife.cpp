// tolvik.ops.transform.tangential_knife: its spec class.
#include "ops/transform/specs.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace core_transform = ops::transform;

// Publishes a child module with a value class of three doubles, an angle, a radius and a height,
// all required at construction and read-only afterwards.
void register_tangential_knife(Module& parent) {
  Module m = child_module("tangential_knife");
  auto c = spec_class<core_transform::TangentialKnifeSpec>(m, "tolvik.ops.transform.tangential_knife", "TangentialKnifeSpec",
                                              "Holds the parameters of the TangentialKnife transformer.");
  // This list sets the positional order and the accepted keywords. A new field has to be added
  // here, to the lambda's parameters, to the braces and to the signature text together.
  def_spec_init(c, "TangentialKnifeSpec", {"angle_tolerance_deg", "radius_tolerance_mm", "safe_z"},
      [](core_transform::TangentialKnifeSpec* s, nb::handle angle_tolerance_deg, nb::handle radius_tolerance_mm,
         nb::handle safe_z) {
        // The braces evaluate from left to right, so the first bad argument in the signature's
        // order is the one named in the error. All three have the same type, so the compiler would
        // not notice two of them exchanged.
        new (s) core_transform::TangentialKnifeSpec{f64_arg("angle_tolerance_deg", angle_tolerance_deg),
                                       f64_arg("radius_tolerance_mm", radius_tolerance_mm),
                                       f64_arg("safe_z", safe_z)};
      },
      nb::sig("def __init__(self, angle_tolerance_deg, radius_tolerance_mm, safe_z)"));
  c.def_prop_ro("angle_tolerance_deg", [](const core_transform::TangentialKnifeSpec& s) { return s.angle_tolerance_deg; },
                "Largest heading change, in degrees, rotated with the knife down.");
  c.def_prop_ro("radius_tolerance_mm", [](const core_transform::TangentialKnifeSpec& s) { return s.radius_tolerance_mm; },
                "Arcs with a smaller radius, in mm, force a lift.");
  c.def_prop_ro("safe_z", [](const core_transform::TangentialKnifeSpec& s) { return s.safe_z; },
                "Height to which the knife is lifted at sharp corners.");
  finish_child(parent, m, "tolvik.ops.transform.tangential_knife");
}

}  // namespace tolvik::py::transform
