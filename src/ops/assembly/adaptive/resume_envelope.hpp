/*
 * Declares the resume strategy that walks the envelope's own rings, holding no state between
 * searches.
 */
#pragma once
// Along the tool-centre envelope itself.
#include "ops/assembly/adaptive/resume.hpp"

namespace tolvik::ops::assembly::adaptive::resume_envelope {

class ResumeEnvelope final : public resume::ResumeStrategy {
 public:
  // Writes detail only when it returns nullopt; a hit leaves it untouched.
  std::optional<ToolPose> find_next(const resume::ResumeContext& ctx, const tool::Tool& tool,
                                    std::uint8_t& detail) const override;
  const char* label() const override { return "envelope"; }
};

}  // namespace tolvik::ops::assembly::adaptive::resume_envelope
