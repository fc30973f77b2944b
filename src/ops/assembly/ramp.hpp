/*
 * Bundles the parameters of one ramp with the assembler that carries them. RampAssembler keeps its
 * own copy of the spec, which assemble passes to generate_ramp and boxed_clone copies again.
 */
#pragma once
// Ramp assembler: a straight descending entry, linear or weaving sideways.
#include "geo/algo/ramp.hpp"
#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::ramp {

using geo::algo::RampStyle;

struct RampSpec {
  geo::Point start;
  geo::Point end;
  double z_start = 0.0;
  double z_end = 0.0;
  double max_ramp_angle_deg = 45.0;
  double lateral_amplitude = 2.0;  // zig-zag amplitude and recorded band radius
  RampStyle style = RampStyle::ZIG_ZAG;
};

Poses generate_ramp(part::part::FaceState& face, Tracelet& tracelet, const RampSpec& spec, const State* state);

class RampAssembler final : public Assembler {
 public:
  explicit RampAssembler(RampSpec spec) : spec_(spec) {}
  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return "ramp"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<RampAssembler>(spec_); }
  // The any holds a const RampSpec*, not a pointer to the assembler, so a cast has to name that
  // type. The pointer is valid only as long as this assembler.
  std::any as_any() const override { return &spec_; }
  const RampSpec& spec() const { return spec_; }

 private:
  RampSpec spec_;
};

}  // namespace tolvik::ops::assembly::ramp
