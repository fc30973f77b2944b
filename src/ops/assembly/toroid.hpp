#pragma once
// Toroid and toroidal clear assemblers: trochoidal loops along a carrier, at
// one depth or descending in ramped passes that zig-zag along it.
#include <optional>

#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::toroid {

struct ToroidSpec {
  geo::Polyline carrier;
  double tool_radius = 0.0;
  double step_over = 0.0;  // forward advance per loop
  double target_z = 0.0;
  double angular_step = 0.1;  // carried; the trochoid takes no angular step
  bool ccw = false;           // carried; the trochoid takes no direction
};

struct ToroidalClearSpec {
  geo::Polyline carrier;
  geo::Point3 start;  // only z, the entry height, is read
  double target_z = 0.0;
  double tool_radius = 0.0;
  double step_over = 0.0;
  double max_ramp_angle_deg = 5.0;
  double angular_step = 0.1;
  bool ccw = false;
};

inline constexpr std::size_t kMaxToroidalPasses = 10'000;
inline constexpr const char* kTooManyPasses = "toroidal clear exceeded maximum number of passes";

Poses generate_toroid(part::part::FaceState& face, Tracelet& tracelet, const ToroidSpec& spec, const State* state);
// InternalError kTooManyPasses when the descent needs more than
// kMaxToroidalPasses passes or cannot descend at all; checked before any pass
// is generated. A `lead_in` point (the plunge point of assemble) is reached
// first and joined to the carrier start by a straight move.
Poses generate_toroidal_clear(part::part::FaceState& face, Tracelet& tracelet, const ToroidalClearSpec& spec,
                              const State* state, std::optional<geo::Point> lead_in = std::nullopt);

class ToroidAssembler final : public Assembler {
 public:
  explicit ToroidAssembler(ToroidSpec spec) : spec_(std::move(spec)) {}
  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return "toroid"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<ToroidAssembler>(spec_); }
  std::any as_any() const override { return &spec_; }
  const ToroidSpec& spec() const { return spec_; }

 private:
  ToroidSpec spec_;
};

class ToroidalClearAssembler final : public Assembler {
 public:
  explicit ToroidalClearAssembler(ToroidalClearSpec spec) : spec_(std::move(spec)) {}
  // With the plunge-point prefix.
  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return "toroidal_clear"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<ToroidalClearAssembler>(spec_); }
  std::any as_any() const override { return &spec_; }
  const ToroidalClearSpec& spec() const { return spec_; }

 private:
  ToroidalClearSpec spec_;
};

}  // namespace tolvik::ops::assembly::toroid
