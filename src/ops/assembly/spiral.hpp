/*
 * Declares the flat spiral's parameters, the free function that generates its motion, and an
 * assembler that holds one set of parameters and feeds it to that function. The assembler's copy
 * is fixed at construction, and clones carry their own.
 */
#pragma once
// Spiral assembler: a flat Archimedean spiral and one finishing circle.
#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::spiral {

struct SpiralSpec {
  geo::Point center;
  double z = 0.0;
  double start_radius = 0.0;
  double end_radius = 0.0;  // also the finishing circle and the recorded disk
  double revolutions = 0.0;
  // Radians between samples; the finishing circle divides a full turn by it, with a floor of 8
  // segments.
  double angular_step = 0.1;
  double start_angle = 0.0;
  bool ccw = false;
};

Poses generate_spiral(part::part::FaceState& face, Tracelet& tracelet, const SpiralSpec& spec, const State* state);

class SpiralAssembler final : public Assembler {
 public:
  explicit SpiralAssembler(SpiralSpec spec) : spec_(spec) {}
  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return "spiral"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<SpiralAssembler>(spec_); }
  // Holds a pointer to const SpiralSpec, not a copy, so it is valid only while this assembler
  // lives.
  std::any as_any() const override { return &spec_; }
  const SpiralSpec& spec() const { return spec_; }

 private:
  SpiralSpec spec_;
};

}  // namespace tolvik::ops::assembly::spiral
