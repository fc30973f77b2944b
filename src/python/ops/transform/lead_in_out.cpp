// tolvik.ops.transform.lead_in_out: its spec class.
#include "ops/transform/specs.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace core_transform = ops::transform;

// Publishes a child module with a value class that keeps two distances, given by position or
// keyword and exposed as read-only properties.
void register_lead_in_out(Module& parent) {
  Module m = child_module("lead_in_out");
  auto c = spec_class<core_transform::LeadInOutSpec>(m, "tolvik.ops.transform.lead_in_out", "LeadInOutSpec",
                                        "Holds the parameters of the LeadInOut transformer.");
  // The name list and the lambda's parameters must stay in the same order: parse_spec_args fills
  // slots by the list and the lambda receives them by position. LeadInOutSpec(lead_out_mm=2,
  // lead_in_mm=1) therefore still delivers 1 as the first handle.
  def_spec_init(c, "LeadInOutSpec", {"lead_in_mm", "lead_out_mm"},
      [](core_transform::LeadInOutSpec* s, nb::handle lead_in_mm, nb::handle lead_out_mm) {
        new (s) core_transform::LeadInOutSpec{f64_arg("lead_in_mm", lead_in_mm), f64_arg("lead_out_mm", lead_out_mm)};
      },
      nb::sig("def __init__(self, lead_in_mm, lead_out_mm)"));
  c.def_prop_ro("lead_in_mm", [](const core_transform::LeadInOutSpec& s) { return s.lead_in_mm; }, "Lead-in distance, in mm.");
  c.def_prop_ro("lead_out_mm", [](const core_transform::LeadInOutSpec& s) { return s.lead_out_mm; },
                "Lead-out distance, in mm.");
  finish_child(parent, m, "tolvik.ops.transform.lead_in_out");
}

}  // namespace tolvik::py::transform
