#include "ops/assembly/adaptive/resume_frontier.hpp"

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::resume_frontier {

namespace polygon = geo::shape::polygon;
using namespace resume;

namespace {
constexpr std::uint64_t kFrontierWalkPositions = 160;
}  // namespace

std::optional<ToolPose> ResumeFrontier::find_next(const ResumeContext& ctx, const tool::Tool& tool,
                                                  std::uint8_t& detail) const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_frontier::frontier_resume");
  const auto& cleared = ctx.face.cleared;
  const Polygons envelope = cleared.envelope(ctx.face.stock_region, tool.radius);
  if (envelope.empty()) {
    detail = 7;
    return std::nullopt;
  }
  const Polygons frontier = cleared.frontier(ctx.face.stock_region, 0.001);
  if (frontier.empty()) {
    detail = 8;
    return std::nullopt;
  }
  // Cleared regions are clipped to where the tool centre may stand; holes are
  // walked as they are.
  Polygons rings;
  for (const geo::Polygon& f : frontier) {
    if (f.size() < 3) continue;
    if (polygon::get_polygon_signed_area(f) >= 0.0) {
      Polygons part = polygon::get_polygons_group_intersection({f}, envelope);
      rings.insert(rings.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    } else {
      rings.push_back(f);
    }
  }
  if (rings.empty()) {
    detail = 9;
    return std::nullopt;
  }
  WalkProbeOptions opts;
  opts.spacing_factor = 1.75;
  // A jagged frontier holds hundreds of positions, and a walk that finds no
  // restart probes each of them at every resume; restarts are found near the
  // anchor or not at all, and the later strategies cover the rest.
  opts.max_positions = kFrontierWalkPositions;
  // Every ring, the nearest first: the stock left may lie along a ring other
  // than the one beside the tool (the outer wall of a ring-shaped pocket).
  opts.sort_by_distance = true;
  return walk_and_probe(ctx, rings, tool.radius, opts, offset_and_probe);
}

}  // namespace tolvik::ops::assembly::adaptive::resume_frontier
