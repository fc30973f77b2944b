#pragma once
// Adaptive clearing: grows a seeded clearing out to the pocket walls with
// engagement-controlled cut steps, resuming and travelling when a run stalls;
// and the assembler that seeds a face and falls back to one run per region.
#include <cstdint>
#include <string>
#include <vector>

#include "ops/assembly/adaptive/clearing_params.hpp"
#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly::adaptive {

inline constexpr std::uint64_t kMaxStepperCalls = 100000;
inline constexpr std::uint64_t kMaxResumes = 500;
// The most cutting steps a run may need (the pocket's area over the area one
// step clears), as many as the commands a built sequence may hold.
inline constexpr std::uint64_t kMaxCuttingSteps = 50'000'000;

// A part of the tool-centre region (a shell and its holes) that no travel at
// depth of a run reached, and the area of stock within its reach, mm2.
struct UnenteredPart {
  geo::Polygons rings;
  double area = 0.0;
};

struct ClearingRun {
  ToolPose start;
  ToolPose end;
  // Set when a cap, not the finish test, ended a pocket that still holds
  // actionable material: which cap, and how much remains.
  std::string cap_warning;
  // Set when the run left stock only where its travels at depth cannot go
  // (Unentered::Leave): how much remains there, mm2, and the parts of the
  // tool-centre region that hold it.
  double unreached = 0.0;
  std::vector<UnenteredPart> unentered;
};

// What a run does when no resume point is left and the stock left lies only
// in parts of the pocket whose tool-centre region holds no cleared ground:
// none of its travels at depth gets there, only an entry from above does.
// Fail as when no resume point exists anywhere (the default), or end the run
// and report the area in ClearingRun::unreached, for a caller whose own steps
// enter those parts. Warn ends the run whatever the stock left, with its
// area in ClearingRun::cap_warning: for a step of a plan whose later steps
// cut what the loop cannot (strips barely wider than the tool, which only a
// slot clears), where failing would throw away the whole clearing.
enum class Unentered { Fail, Leave, Warn };

// How a run gets to its start: by a travel at cutting depth from where the
// tool stands (the step's own entry has cut the way there, or the pipeline's
// link comes down over the start), or up to safe_z, across and straight down
// over the start (a later run of one step, which starts elsewhere).
enum class Approach { AtDepth, FromAbove };

// One clearing of the face from its seed, with the caps of clearing_limits. Its
// steps are spec.step_length long, or a fifth of the tool radius where that is
// shorter. A
// step_length or tool_radius that is not positive and finite, a negative or
// non-finite max_deflection_deg, and a pocket that needs more than
// kMaxCuttingSteps steps are lib::ValueError before anything is written; the
// run's errors (Cancelled, RoutingError,
// ResumePointNotFound, ...) are TolvikErrors.
ClearingRun adaptive_clearing(part::part::FaceState& face, Tracelet& tracelet, const AdaptiveClearingSpec& spec,
                              const State& state, Unentered unentered = Unentered::Fail,
                              Approach approach = Approach::AtDepth);

// The caps of a run, which stop a loop that runs away; lower ones let tests
// reach the capped endings quickly.
struct ClearingLimits {
  std::uint64_t stepper_calls = kMaxStepperCalls;
  std::uint64_t resumes = kMaxResumes;
};

// The caps scaled with the work the region needs, never below the fixed ones:
// four times the steps that its area takes at the target engagement, and four
// resumes per step-over of its walls (boundary and islands) plus one per 100
// r^2 of its area.
ClearingLimits clearing_limits(const part::stock_region::StockRegion& region, const AdaptiveClearingSpec& spec);
ClearingRun adaptive_clearing(part::part::FaceState& face, Tracelet& tracelet, const AdaptiveClearingSpec& spec,
                              const State& state, const ClearingLimits& limits,
                              Unentered unentered = Unentered::Fail, Approach approach = Approach::AtDepth);

class AdaptiveClearingAssembler final : public Assembler {
 public:
  explicit AdaptiveClearingAssembler(AdaptiveClearingSpec spec) : spec_(std::move(spec)) {}
  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return "adaptive_clearing"; }
  std::unique_ptr<Assembler> boxed_clone() const override {
    return std::make_unique<AdaptiveClearingAssembler>(spec_);
  }
  std::any as_any() const override { return &spec_; }
  const AdaptiveClearingSpec& spec() const { return spec_; }

 private:
  AdaptiveClearingSpec spec_;
};

}  // namespace tolvik::ops::assembly::adaptive
