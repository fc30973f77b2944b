/*
 * Looks for a place to resume at the start of the current segment, then walks ahead along its
 * heading until the tool would engage material. Exits that write a detail code use a different one
 * each; leaving the valid area or running out of steps leaves detail as it came in.
 */
#include "ops/assembly/adaptive/resume_segment.hpp"

#include <cmath>

#include "lib/prof.hpp"
#include "ops/cut/search.hpp"

namespace tolvik::ops::assembly::adaptive::resume_segment {

using namespace resume;

std::optional<ToolPose> ResumeSegment::find_next(const ResumeContext& ctx, const tool::Tool&,
                                                 std::uint8_t& detail) const {
  const auto& cleared = ctx.face.cleared;
  if (cleared.fragments.empty()) {
    detail = 1;
    return std::nullopt;
  }
  // The cleared area must have grown by more than 1e-9 past last_resume_area, or the search ends
  // here.
  if (cleared.total_area() <= ctx.last_resume_area + 1e-9) {
    detail = 2;
    return std::nullopt;
  }
  const Point start = ctx.segment_start.xy();
  if (!inside_valid_area(ctx, start)) {
    detail = 3;
    return std::nullopt;
  }
  const double radius = ctx.spec.tool_radius;
  const double theta = ctx.segment_heading;
  if (auto hit = probe(ctx, ctx.segment_start, radius, theta)) return hit;

  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_segment::nudge_to_frontier");
  const double s = ctx.step_length / 4.0;
  // Radius 3 and step length 2 give s = 0.5, so 9 / 0.5 = 18 steps before any cap.
  const std::uint64_t n = cut::search::capped_count(3.0 * radius, s, "segment nudge");
  const Point dir{std::cos(theta), std::sin(theta)};
  for (std::uint64_t m = 1; m <= n; ++m) {
    const Point t = start + (static_cast<double>(m) * s) * dir;
    if (!inside_valid_area(ctx, t)) return std::nullopt;
    // Only the first point with enough engagement is probed; if that fails, the walk stops instead
    // of going deeper.
    if (engagement_angle(cleared, t, radius, ctx.cleared_distance) >= 0.1) {
      if (auto hit = probe(ctx, {t.x, t.y, ctx.spec.target_z}, radius, theta)) return hit;
      detail = 11;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tolvik::ops::assembly::adaptive::resume_segment
