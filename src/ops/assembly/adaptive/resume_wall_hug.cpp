/*
 * Walks the recorded wall points in order and returns the first pose that probe accepts. Each
 * point gets up to two tries, first shifted toward the nearest edge of the valid area, then where
 * it stands, both with its own height and heading.
 */
#include "ops/assembly/adaptive/resume_wall_hug.hpp"

#include <algorithm>
#include <cmath>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::resume_wall_hug {

using namespace resume;

std::optional<ToolPose> ResumeWallHug::find_next(const ResumeContext& ctx, const tool::Tool&,
                                                 std::uint8_t& detail) const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_wall_hug::find_next");
  if (ctx.face.cleared.fragments.empty()) {
    detail = 1;
    return std::nullopt;
  }
  const double s = ctx.step_length;
  const double radius = ctx.spec.tool_radius;
  for (const ToolPose& w : ctx.wall_hug_points) {
    const Point wp = w.pos.xy();
    const auto c = ctx.valid_nearest ? (*ctx.valid_nearest)(wp)
                                     : geo::shape::polygon::get_polygons_closest_point(ctx.stepper_options.valid_area,
                                                                                       wp.x, wp.y);
    if (c) {
      const double f = std::sqrt(c->second.distance_squared);
      // The shift divides by f, so a point already on the edge skips to the unshifted try.
      if (f > 1e-9) {
        // Toward the boundary, stopping short by a quarter of the distance and a little more.
        const double g = std::min(1.5 * s, std::max(0.0, 0.75 * f - 0.05 * s));
        // With s = 1 and f = 2, g is min(1.5, 1.45) = 1.45, leaving 0.55 to the edge. With f =
        // 0.05, g is 0 and m equals wp.
        const Point m = wp + (g / f) * (c->second.point - wp);
        if (inside_valid_area(ctx, m))
          if (auto hit = probe(ctx, {m.x, m.y, w.pos.z}, radius, w.heading)) return hit;
      }
    }
    if (inside_valid_area(ctx, wp))
      if (auto hit = probe(ctx, w.pos, radius, w.heading)) return hit;
  }
  detail = 4;
  return std::nullopt;
}

}  // namespace tolvik::ops::assembly::adaptive::resume_wall_hug
