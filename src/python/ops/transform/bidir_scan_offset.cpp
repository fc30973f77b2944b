// tolvik.ops.transform.bidir_scan_offset: its spec class.
#include "ops/transform/specs.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace core_transform = ops::transform;

// Publishes a child module holding one read-only value class: the constructor converts its single
// argument to a double, the property hands that double back, and finish_child attaches the module
// once the class is in it.
void register_bidir_scan_offset(Module& parent) {
  Module m = child_module("bidir_scan_offset");
  auto c = spec_class<core_transform::BidirScanOffsetSpec>(
      m, "tolvik.ops.transform.bidir_scan_offset", "BidirScanOffsetSpec",
      "Holds the parameters of the BidirScanOffset transformer.\n\n"
      "An ``offset_mm`` of 0.0 is a valid spec that changes nothing.");
  def_spec_init(c, "BidirScanOffsetSpec", {"offset_mm"},
      [](core_transform::BidirScanOffsetSpec* s, nb::handle offset_mm) {
        // nanobind passes storage that holds no object yet, so the spec is built in place; if
        // f64_arg raises, no spec is constructed.
        new (s) core_transform::BidirScanOffsetSpec{f64_arg("offset_mm", offset_mm)};
      },
      nb::sig("def __init__(self, offset_mm)"));
  c.def_prop_ro("offset_mm", [](const core_transform::BidirScanOffsetSpec& s) { return s.offset_mm; },
                "Offset in X applied to right-to-left raster passes, in mm.");
  finish_child(parent, m, "tolvik.ops.transform.bidir_scan_offset");
}

}  // namespace tolvik::py::transform
