#include "ops/assembly/helix.hpp"

#include <cmath>

#include "geo/algo/helix.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/motion_common.hpp"

namespace tolvik::ops::assembly::helix {

Poses generate_helix(part::part::FaceState& face, Tracelet& tracelet, const HelixSpec& spec, const State* state) {
  TOLVIK_PROF("tolvik::ops::assembly::helix::generate_helix");
  using geo::algo::HelixDirection;
  const auto points = geo::algo::generate_helix_3d(
      spec.center, spec.start_radius, spec.start_radius, spec.z_start, spec.z_end, spec.pitch,
      spec.ccw ? HelixDirection::CCW : HelixDirection::CW, spec.angular_step, std::nullopt);
  Poses poses;
  geo::Polygons cleared;
  if (points.empty()) {
    poses.first = ToolPose{{spec.center.x, spec.center.y, spec.z_start}, 0.0};
    poses.second = ToolPose{{spec.center.x, spec.center.y, spec.z_end}, 0.0};
  } else {
    poses.first = ToolPose{points.front(), motion::start_heading(points)};
    const geo::Point3& last = points.back();
    const double dx = last.x - spec.center.x, dy = last.y - spec.center.y;
    double end_heading = 0.0;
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
