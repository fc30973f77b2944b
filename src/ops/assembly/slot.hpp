#pragma once
// Slot assembler: one forward and one backward pass along a carrier at full
// depth, recording the slot the tool disk swept (round ends: square corners
// past the carrier ends were never cut).
#include <vector>

#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::slot {

struct SlotSpec {
  geo::Polyline carrier;
  double tool_radius = 0.0;
  double target_z = 0.0;
};

// With `entry`, its points come first (a descent that ends over the carrier's
// start). With `merge`, moves shorter than the path tolerance are merged where
// the chord stays on the points it passes (a carrier held within a curved
// strip is resampled finely), the turn at the far end among them.
Poses generate_slot(part::part::FaceState& face, Tracelet& tracelet, const SlotSpec& spec, const State* state,
                    const std::vector<geo::Point3>* entry = nullptr, bool merge = false);

class SlotAssembler final : public Assembler {
 public:
  explicit SlotAssembler(SlotSpec spec) : spec_(std::move(spec)) {}
  // With the plunge-point prefix.
  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return "slot"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<SlotAssembler>(spec_); }
  std::any as_any() const override { return &spec_; }
  const SlotSpec& spec() const { return spec_; }

 private:
  SlotSpec spec_;
};

}  // namespace tolvik::ops::assembly::slot
