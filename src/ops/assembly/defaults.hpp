#pragma once
// Defaults shared by the parameter records of the assemblers and of the
// clearing and entry planners, so that one value is stated once.
#include <cstdint>

namespace tolvik::ops::assembly::defaults {

inline constexpr double kToolRadius = 3.0;
// Radial growth per spiral revolution or wave: the planners and the wavefront.
inline constexpr double kGrowthStepOver = 2.0;
// Radial engagement of a walk along the material: adaptive clearing and the profile.
inline constexpr double kEngagementStepOver = 1.5;
inline constexpr double kStepLength = 0.6;
inline constexpr double kTargetZ = -5.0;
inline constexpr double kSafeZ = 2.0;
inline constexpr double kWallMargin = 0.0;
inline constexpr double kStockToLeave = 0.0;
inline constexpr double kAreaTolerance = 1.0;
inline constexpr double kMaxDeflectionDeg = 30.0;
inline constexpr double kTolerance = 0.1;
inline constexpr std::uint64_t kExpansionBatchSize = 20;
inline constexpr double kFeedReductionFactor = 0.5;
inline constexpr double kPlungePitch = 1.0;
inline constexpr double kSafeMargin = 1.0;
inline constexpr double kAngularStep = 0.1;

}  // namespace tolvik::ops::assembly::defaults
