#pragma once
// Beside islands of uncut material left inside the cleared area.
#include "ops/assembly/adaptive/resume.hpp"

namespace tolvik::ops::assembly::adaptive::resume_island {

class ResumeIsland final : public resume::ResumeStrategy {
 public:
  std::optional<ToolPose> find_next(const resume::ResumeContext& ctx, const tool::Tool& tool,
                                    std::uint8_t& detail) const override;
  const char* label() const override { return "island"; }
};

}  // namespace tolvik::ops::assembly::adaptive::resume_island
