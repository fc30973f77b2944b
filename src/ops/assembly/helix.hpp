#pragma once
// Helix assembler: a cylindrical helical bore around a fixed centre.
#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::helix {

struct HelixSpec {
  geo::Point center;
  double start_radius = 0.0;  // tool-centre path and recorded disk
  double z_start = 0.0;
  double z_end = 0.0;
  double pitch = 0.0;         // descent per revolution
  double angular_step = 0.1;  // radians
  bool ccw = false;
};

// The radius of a helix bored where the tool has `room` mm beside it (room
// > 0): 0.2 mm clear of the walls, no smaller than 0.05 mm where the room
// allows it and 0.01 mm at the least (a helix of radius 0 records no disk),
// at most `cap`.
double tight_helix_radius(double room, double cap);

// Never fails on degenerate numbers (empty path); a point count past the
// generators' cap raises lib::ValueError.
Poses generate_helix(part::part::FaceState& face, Tracelet& tracelet, const HelixSpec& spec, const State* state);

class HelixAssembler final : public Assembler {
 public:
  explicit HelixAssembler(HelixSpec spec) : spec_(spec) {}
  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return "helix"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<HelixAssembler>(spec_); }
  std::any as_any() const override { return &spec_; }
  const HelixSpec& spec() const { return spec_; }

 private:
  HelixSpec spec_;
};

}  // namespace tolvik::ops::assembly::helix
