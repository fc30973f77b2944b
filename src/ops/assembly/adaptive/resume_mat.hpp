#pragma once
// Where the medial axis crosses from cleared into uncleared ground.
#include "ops/assembly/adaptive/resume.hpp"

namespace tolvik::ops::assembly::adaptive::resume_mat {

class ResumeMat final : public resume::ResumeStrategy {
 public:
  std::optional<ToolPose> find_next(const resume::ResumeContext& ctx, const tool::Tool& tool,
                                    std::uint8_t& detail) const override;
  const char* label() const override { return "mat"; }
};

}  // namespace tolvik::ops::assembly::adaptive::resume_mat
