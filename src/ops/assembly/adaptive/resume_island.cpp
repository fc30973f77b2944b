#include "ops/assembly/adaptive/resume_island.hpp"

#include <algorithm>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/cut/search.hpp"

namespace tolvik::ops::assembly::adaptive::resume_island {

namespace polygon = geo::shape::polygon;
using namespace resume;

namespace {

// The first point from the sample along the normal, from the offset on,
// where the tool disk lies wholly in cleared area inside the valid area.
std::optional<Point> island_ray_march(const ResumeContext& ctx, double r, Point s, Point n, double d) {
  // The search's edge grid of the record when it has one: a march reads the
  // distance at up to 80 points per sample, and a scan of every fragment edge
  // at each made the walk round the holes of a large record cost seconds.
  const auto distance = [&](Point p) {
    return ctx.cleared_distance ? (*ctx.cleared_distance)(p)
                                : polygon::get_signed_boundary_distance(ctx.face.cleared.fragments, p.x, p.y);
  };
  const auto ok = [&](Point p) { return inside_valid_area(ctx, p) && distance(p) <= -r; };
  if (const Point p0 = s + d * n; ok(p0)) return p0;
  const double step = ctx.step_length / 4.0;
  const std::uint64_t m = cut::search::capped_count(4.0 * r, step, "island ray march");
  for (std::uint64_t v = 1; v <= m; ++v)
    if (const Point p = s + (d + static_cast<double>(v) * step) * n; ok(p)) return p;
  return std::nullopt;
}

}  // namespace

std::optional<ToolPose> ResumeIsland::find_next(const ResumeContext& ctx, const tool::Tool& tool,
                                                std::uint8_t& detail) const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_island::frontier_hole_resume");
  Polygons holes;
  for (geo::Polygon& f : ctx.face.cleared.frontier(ctx.face.stock_region, 0.001))
    if (f.size() >= 3 && polygon::get_polygon_signed_area(f) < -0.5) holes.push_back(std::move(f));
  if (holes.empty()) {
    detail = 10;
    return std::nullopt;
  }
  WalkProbeOptions opts;
  opts.anchor = tool.pos;
  opts.offset = WalkOffset{std::max(0.0, tool.radius - ctx.step_over), island_ray_march};
  opts.spacing_factor = 1.0;
  opts.sort_by_distance = true;
  opts.walk_vertices = true;
  auto hit = walk_and_probe(ctx, holes, tool.radius, opts, probe);
  if (!hit) detail = 11;
  return hit;
}

}  // namespace tolvik::ops::assembly::adaptive::resume_island
