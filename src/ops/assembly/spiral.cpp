/*
 * Turns a SpiralSpec into tool motion: the sampled spiral, then one full turn at the end radius,
 * joined into a single point list. That list is thinned, gives the start and end poses, and is
 * written to the tracelet together with the disk recorded as cleared. assemble() only wraps this
 * generator for the shared assembly runner.
 */
#include "ops/assembly/spiral.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/algo/motion_count.hpp"
#include "geo/algo/spiral.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/motion_common.hpp"
#include "ops/assembly/short_moves.hpp"

namespace tolvik::ops::assembly::spiral {

Poses generate_spiral(part::part::FaceState& face, Tracelet& tracelet, const SpiralSpec& spec, const State* state) {
  TOLVIK_PROF("tolvik::ops::assembly::spiral::generate_spiral");
  using geo::algo::HelixDirection;
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  auto points = geo::algo::generate_spiral_3d(spec.center, spec.z, spec.start_radius, spec.end_radius, spec.revolutions,
                                              spec.ccw ? HelixDirection::CCW : HelixDirection::CW, spec.angular_step,
                                              spec.start_angle);
  Poses poses;
  geo::Polygons cleared;
  // With no spiral points both poses fall back to the centre at depth z, and the empty path is
  // written with no cleared area.
  if (points.empty()) {
    poses.first = ToolPose{{spec.center.x, spec.center.y, spec.z}, 0.0};
    poses.second = poses.first;
  } else {
    // The finishing circle shares the spiral's cap: the step was already
    // accepted there, and one turn never needs more points than the spiral.
    const std::size_t k =
        std::max<std::size_t>(geo::algo::capped_segments(kTwoPi / spec.angular_step, "spiral segment count"), 8);
    const geo::Point3 last = points.back();
    // The circle starts at the angle where the spiral stopped, so the tool goes on without a jump.
    const double phi = std::atan2(last.y - spec.center.y, last.x - spec.center.x);
    const double sign = spec.ccw ? 1.0 : -1.0;
    points.reserve(points.size() + k);
    // Starts at 1 because the spiral's last point already stands at phi. With k = 8,
    // counterclockwise and phi = 0, the added points lie at 45, 90, ... 360 degrees, the last
    // closing the turn.
    for (std::size_t i = 1; i <= k; ++i) {
      const double a = phi + sign * kTwoPi * static_cast<double>(i) / static_cast<double>(k);
      points.push_back(
          {spec.center.x + spec.end_radius * std::cos(a), spec.center.y + spec.end_radius * std::sin(a), spec.z});
    }
    // A small spiral sampled by the angular step has moves far shorter than the path tolerance.
    points = merge_short_moves(points);
    // Read after the merge, so the poses match the points actually written.
    poses.first = ToolPose{points.front(), motion::start_heading(points)};
    poses.second = ToolPose{points.back(), 0.0};
    cleared.push_back(geo::shape::polygon::get_circle_polygon(spec.center, spec.end_radius, 64));
  }
  motion::write_and_record(face, tracelet, points, state, cleared);
  return poses;
}

AssembleResult SpiralAssembler::assemble(AssembleCtx& ctx) const {
  return motion::run_assemble(ctx, name(), [&](auto& face, auto& tracelet, const State* state) {
    return generate_spiral(face, tracelet, spec_, state);
  });
}

}  // namespace tolvik::ops::assembly::spiral
