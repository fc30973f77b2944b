#pragma once
// Adaptive wavefront: clears a pocket from the inside out, seeding circles
// around the pole of inaccessibility and growing the cleared area one
// step-over per wave.
#include "ops/assembly/mod.hpp"
#include "ops/assembly/defaults.hpp"

namespace tolvik::ops::assembly::wavefront {

struct AdaptiveWavefrontSpec {
  double step_over = defaults::kGrowthStepOver;
  double z = 0.0;
  double area_tolerance = defaults::kAreaTolerance;
  double precision = 0.0;  // above 0: resampling step and frontier tolerance
};

inline constexpr double kMaxSeedCircles = 10'000;
inline constexpr std::size_t kMaxWaves = 1000;

// lib::ValueError when the seed would need more than kMaxSeedCircles circles.
Poses adaptive_wavefronts(part::part::FaceState& face, Tracelet& tracelet, const AdaptiveWavefrontSpec& spec,
                          const State& state);

class WavefrontAssembler final : public Assembler {
 public:
  explicit WavefrontAssembler(AdaptiveWavefrontSpec spec) : spec_(spec) {}
  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return "wavefront"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<WavefrontAssembler>(spec_); }
  std::any as_any() const override { return &spec_; }
  const AdaptiveWavefrontSpec& spec() const { return spec_; }

 private:
  AdaptiveWavefrontSpec spec_;
};

}  // namespace tolvik::ops::assembly::wavefront
