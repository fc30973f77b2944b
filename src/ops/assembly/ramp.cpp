/*
 * Turns a ramp spec into a recorded tool path. generate_ramp has the geometry code compute the
 * points, takes the start and end poses from them, and passes points, state and cleared band on to
 * be written. RampAssembler::assemble runs it as a callback that is handed the face, the tracelet
 * and the state.
 */
#include "ops/assembly/ramp.hpp"

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/motion_common.hpp"

namespace tolvik::ops::assembly::ramp {

Poses generate_ramp(part::part::FaceState& face, Tracelet& tracelet, const RampSpec& spec, const State* state) {
  TOLVIK_PROF("tolvik::ops::assembly::ramp::generate_ramp");
  const auto points = geo::algo::generate_ramp_3d(spec.start, spec.end, spec.z_start, spec.z_end,
                                                  spec.max_ramp_angle_deg, spec.lateral_amplitude, spec.style);
  Poses poses;
  geo::Polygons cleared;
  // front() and back() need at least one point, so without any the poses come from the spec's own
  // ends, and the cleared area stays empty.
  if (points.empty()) {
    poses.first = ToolPose{{spec.start.x, spec.start.y, spec.z_start}, 0.0};
    poses.second = ToolPose{{spec.end.x, spec.end.y, spec.z_end}, 0.0};
  } else {
    poses.first = ToolPose{points.front(), motion::start_heading(points)};
    poses.second = ToolPose{points.back(), 0.0};
    // The band along the spec's own two points, not the lengthened ramp; a
    // ramp that does not move records nothing, as it cleared nothing.
    cleared = geo::shape::polygon::get_segment_swept_polygon(spec.start, spec.end, spec.lateral_amplitude);
  }
  motion::write_and_record(face, tracelet, points, state, cleared);
  return poses;
}

AssembleResult RampAssembler::assemble(AssembleCtx& ctx) const {
  return motion::run_assemble(ctx, name(), [&](auto& face, auto& tracelet, const State* state) {
    return generate_ramp(face, tracelet, spec_, state);
  });
}

}  // namespace tolvik::ops::assembly::ramp
