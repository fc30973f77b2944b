#pragma once
// Back to the wall the tool was following.
#include "ops/assembly/adaptive/resume.hpp"

namespace tolvik::ops::assembly::adaptive::resume_wall_hug {

class ResumeWallHug final : public resume::ResumeStrategy {
 public:
  std::optional<ToolPose> find_next(const resume::ResumeContext& ctx, const tool::Tool& tool,
                                    std::uint8_t& detail) const override;
  const char* label() const override { return "wall_hug"; }
};

}  // namespace tolvik::ops::assembly::adaptive::resume_wall_hug
