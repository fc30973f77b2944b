#pragma once
// Where the current segment started, or a little ahead of it.
#include "ops/assembly/adaptive/resume.hpp"

namespace tolvik::ops::assembly::adaptive::resume_segment {

class ResumeSegment final : public resume::ResumeStrategy {
 public:
  std::optional<ToolPose> find_next(const resume::ResumeContext& ctx, const tool::Tool& tool,
                                    std::uint8_t& detail) const override;
  const char* label() const override { return "segment"; }
};

}  // namespace tolvik::ops::assembly::adaptive::resume_segment
