/*
 * Seeks the next restart pose by walking the rings of the cleared area's envelope for this tool
 * radius, nearest first, and probing from them directly.
 */
#include "ops/assembly/adaptive/resume_envelope.hpp"

#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::resume_envelope {

using namespace resume;

std::optional<ToolPose> ResumeEnvelope::find_next(const ResumeContext& ctx, const tool::Tool& tool,
                                                  std::uint8_t& detail) const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_envelope::envelope_resume");
  const Polygons envelope = ctx.face.cleared.envelope(ctx.face.stock_region, tool.radius);
  if (envelope.empty()) {
    // An empty envelope leaves nothing to walk; 7 tells this apart from 11, a walk without a hit.
    detail = 7;
    return std::nullopt;
  }
  WalkProbeOptions opts;
  opts.spacing_factor = 1.0;
  // Every ring, the nearest first, as the frontier walk does.
  opts.sort_by_distance = true;
  auto hit = walk_and_probe(ctx, envelope, tool.radius, opts, probe);
  if (!hit) detail = 11;
  return hit;
}

}  // namespace tolvik::ops::assembly::adaptive::resume_envelope
