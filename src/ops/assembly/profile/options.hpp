#pragma once
// The adaptive profile's parameter record and its assembler.
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <string>

#include "ops/assembly/mod.hpp"
#include "ops/assembly/defaults.hpp"

namespace tolvik::ops::assembly::profile {

enum class ProfileKind : std::uint8_t { Inner = 0, Outer = 1 };
enum class CutDirection : std::uint8_t { Clockwise = 0, CounterClockwise = 1 };

struct ProfileSpec {
  ProfileKind kind = ProfileKind::Inner;
  double tool_radius = defaults::kToolRadius;
  double step_over = defaults::kEngagementStepOver;  // carried, not used
  double step_length = defaults::kStepLength;
  double target_z = defaults::kTargetZ;
  double safe_z = defaults::kSafeZ;
  double wall_margin = defaults::kWallMargin;
  double stock_to_leave = defaults::kStockToLeave;              // engagement control only when above 0
  CutDirection cut_direction = CutDirection::CounterClockwise;  // carried: the walk keeps the stored order
  std::optional<geo::Point3> start_pos;                         // carried, not used
  double tolerance = defaults::kTolerance;
  std::uint64_t expansion_batch_size = defaults::kExpansionBatchSize;  // carried, not used
  double engagement_area_threshold = 0.0;   // 0 or less: automatic
  double engagement_angle_threshold = std::numbers::pi;
  double feed_reduction_factor = defaults::kFeedReductionFactor;
  std::optional<std::string> trace_path;  // carried, not used
  // Polled once per step of every walk; true stops the whole profile.
  std::function<bool()> cancel_check;
};

const char* profile_name(ProfileKind kind);

class ProfileAssembler final : public Assembler {
 public:
  explicit ProfileAssembler(ProfileSpec spec) : spec_(std::move(spec)) {}
  AssembleResult assemble(AssembleCtx& ctx) const override;
  bool is_scalable() const override { return true; }
  const char* name() const override { return profile_name(spec_.kind); }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<ProfileAssembler>(spec_); }
  std::any as_any() const override { return &spec_; }
  const ProfileSpec& spec() const { return spec_; }

 private:
  ProfileSpec spec_;
};

}  // namespace tolvik::ops::assembly::profile
