#pragma once
// The plan's holder of an adaptive-clearing spec. The adaptive clearing
// engine is not part of this build yet, so running such a step fails the
// node with a message instead of cutting.
#include <memory>

#include "ops/assembly/adaptive/spec.hpp"
#include "ops/assembly/mod.hpp"

namespace tolvik::cnc::plan {

inline constexpr const char* kAdaptiveUnavailable = "adaptive clearing assembler is not available";

class AdaptiveClearingStep final : public ops::assembly::Assembler {
 public:
  explicit AdaptiveClearingStep(ops::assembly::adaptive::AdaptiveClearingSpec spec) : spec_(std::move(spec)) {}
  ops::assembly::AssembleResult assemble(ops::assembly::AssembleCtx&) const override { return std::string(kAdaptiveUnavailable); }
  bool is_scalable() const override { return true; }
  const char* name() const override { return "adaptive_clearing"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<AdaptiveClearingStep>(spec_); }
  std::any as_any() const override { return &spec_; }
  const ops::assembly::adaptive::AdaptiveClearingSpec& spec() const { return spec_; }

 private:
  ops::assembly::adaptive::AdaptiveClearingSpec spec_;
};

}  // namespace tolvik::cnc::plan
