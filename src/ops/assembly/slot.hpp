#pragma once
// Slot assembler: one forward and one backward pass along a carrier at full
// depth, recording the slot the tool disk swept (round ends: square corners
// past the carrier ends were never cut).
#include <limits>
#include <vector>

#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::slot {

struct SlotSpec {
  geo::Polyline carrier;
  double tool_radius = 0.0;
  double target_z = 0.0;
  // How a slot whose start has no cleared ground ramps down along its start:
  // the steepest pass, degrees, and the least stretch of carrier the passes
  // run along, mm (on less it is not ramped). NaN takes the defaults below.
  double ramp_angle_deg = std::numeric_limits<double>::quiet_NaN();
  double min_ramp_length = std::numeric_limits<double>::quiet_NaN();
};

// The least ramp a slot of tool radius r runs along by default (a quarter of
// r), and its steepest pass: the descent of a helix of 1 mm pitch on that
// radius, at most 45 degrees.
double default_min_ramp_length(double tool_radius);
double default_ramp_angle_deg(double tool_radius);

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
