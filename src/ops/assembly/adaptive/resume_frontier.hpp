#pragma once
// Along the cleared frontier, probing inward from it.
#include "ops/assembly/adaptive/resume.hpp"

namespace tolvik::ops::assembly::adaptive::resume_frontier {

class ResumeFrontier final : public resume::ResumeStrategy {
 public:
  std::optional<ToolPose> find_next(const resume::ResumeContext& ctx, const tool::Tool& tool,
                                    std::uint8_t& detail) const override;
  const char* label() const override { return "frontier"; }
};

}  // namespace tolvik::ops::assembly::adaptive::resume_frontier
