/*
 * Generates a constant-radius helical descent, finishes it with a flat turn at the final depth,
 * and records the motion together with the circle it clears. The poses are taken after short moves
 * are merged, so they match the points that are written. HelixAssembler::assemble runs this inside
 * motion::run_assemble, which supplies the face, tracelet and state.
 */
#include "ops/assembly/helix.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geo/algo/helix.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/motion_common.hpp"
#include "ops/assembly/short_moves.hpp"

namespace tolvik::ops::assembly::helix {

double tight_helix_radius(double room, double cap) {
  constexpr double kSideClearance = 0.2;
  constexpr double kMinHelixRadius = 0.05;
  constexpr double kTinyHelixRadius = 0.01;
  // The cap is applied last, so it wins over the lower bounds. With a large cap, room 1.0 gives
  // 0.8, room 0.1 gives 0.05 because the clearance would leave less, and room 0.03 gives 0.03.
  return std::min(cap, std::max(room - kSideClearance, std::clamp(room, kTinyHelixRadius, kMinHelixRadius)));
}

namespace {

// One flat turn at the final depth after the descent: the last turn of the
// helix leaves a ramp up to one pitch high around the bore, which a later
// cut at that depth would meet as uncut stock.
void close_at_depth(std::vector<geo::Point3>& points, const HelixSpec& spec) {
  if (points.size() < 2 || !(spec.start_radius > 0.0)) return;
  constexpr double kTwoPi = 6.283185307179586;
  constexpr double kMaxSteps = 1e6;
  // A copy, since the reserve and push_back below may reallocate the vector.
  const geo::Point3 last = points.back();
  const double a0 = std::atan2(last.y - spec.center.y, last.x - spec.center.x);
  // Rounding up keeps each step within angular_step until the cap applies: a step of 0.5 gives 13
  // segments. Bounding the count before the cast keeps it in integer range.
  const double n = std::min(std::ceil(kTwoPi / spec.angular_step), kMaxSteps);
  const auto m = static_cast<std::size_t>(std::max(n, 1.0));
  const double sign = spec.ccw ? 1.0 : -1.0;
  points.reserve(points.size() + m);
  for (std::size_t k = 1; k < m; ++k) {
    const double a = a0 + sign * kTwoPi * static_cast<double>(k) / static_cast<double>(m);
    points.push_back({spec.center.x + spec.start_radius * std::cos(a), spec.center.y + spec.start_radius * std::sin(a),
                      spec.z_end});
  }
  // Repeating the saved point closes the turn exactly, without rounding from a recomputed angle.
  points.push_back(last);
}

}  // namespace

Poses generate_helix(part::part::FaceState& face, Tracelet& tracelet, const HelixSpec& spec, const State* state) {
  TOLVIK_PROF("tolvik::ops::assembly::helix::generate_helix");
  using geo::algo::HelixDirection;
  auto points = geo::algo::generate_helix_3d(
      spec.center, spec.start_radius, spec.start_radius, spec.z_start, spec.z_end, spec.pitch,
      spec.ccw ? HelixDirection::CCW : HelixDirection::CW, spec.angular_step, std::nullopt);
  close_at_depth(points, spec);
  // A small bore sampled by the angular step has moves far shorter than the path tolerance.
  points = merge_short_moves(points);
  Poses poses;
  geo::Polygons cleared;
  // With no points the poses fall back to the bore's axis at the start and end depths, and nothing
  // is marked as cleared.
  if (points.empty()) {
    poses.first = ToolPose{{spec.center.x, spec.center.y, spec.z_start}, 0.0};
    poses.second = ToolPose{{spec.center.x, spec.center.y, spec.z_end}, 0.0};
  } else {
    poses.first = ToolPose{points.front(), motion::start_heading(points)};
    const geo::Point3& last = points.back();
    const double dx = last.x - spec.center.x, dy = last.y - spec.center.y;
    double end_heading = 0.0;
    // The heading is the tangent, the radius vector turned a quarter turn in the cutting
    // direction: at (1, 0) from the center it is +pi/2 for ccw and -pi/2 for cw. On the center
    // there is no tangent, so it stays 0.
    if (std::abs(dx) >= 1e-12 || std::abs(dy) >= 1e-12)
      end_heading = spec.ccw ? std::atan2(dx, -dy) : std::atan2(-dx, dy);
    poses.second = ToolPose{last, end_heading};
    cleared.push_back(geo::shape::polygon::get_circle_polygon(spec.center, spec.start_radius, 64));
  }
  motion::write_and_record(face, tracelet, points, state, cleared);
  return poses;
}

AssembleResult HelixAssembler::assemble(AssembleCtx& ctx) const {
  return motion::run_assemble(ctx, name(), [&](auto& face, auto& tracelet, const State* state) {
    return generate_helix(face, tracelet, spec_, state);
  });
}

}  // namespace tolvik::ops::assembly::helix
