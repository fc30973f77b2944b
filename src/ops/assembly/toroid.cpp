#include "ops/assembly/toroid.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/algo/motion_count.hpp"
#include "geo/algo/trochoid.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/motion_common.hpp"
#include "ops/assembly/short_moves.hpp"

namespace tolvik::ops::assembly::toroid {

namespace {

constexpr double kEngagementDeg = 30.0;

struct Request {
  double diameter, ratio, min_loop;
};

Request request(double tool_radius, double step_over) {
  return {2.0 * tool_radius, step_over / (2.0 * tool_radius), std::max(0.3 * step_over, 0.05)};
}

// Poses from the whole point list, or the carrier ends at target_z. The
// record is what the tool disk swept at the cutting depth: the loops reach
// their radius beyond the carrier's band on every side, and a ramped pass
// above the depth leaves stock under it. The loops are sampled by a fixed
// angle, which on the small loops of a narrow passage gives moves of a
// hundredth of a millimetre: those are merged first, and the poses and the
// record follow what is written.
Poses finish(part::part::FaceState& face, Tracelet& tracelet, const geo::Polyline& carrier, double target_z, double r,
             const std::vector<geo::Point3>& sampled, const State* state) {
  const std::vector<geo::Point3> points = merge_short_moves(sampled);
  Poses poses;
  if (!points.empty()) {
    poses = {ToolPose{points.front(), motion::start_heading(points)}, ToolPose{points.back(), 0.0}};
  } else if (!carrier.empty()) {
    poses = {ToolPose{{carrier.front().x, carrier.front().y, target_z}, 0.0},
             ToolPose{{carrier.back().x, carrier.back().y, target_z}, 0.0}};
  }
  motion::write_and_record(face, tracelet, points, state, motion::swept_at_depth(points, target_z, r));
  return poses;
}

double carrier_length(const geo::Polyline& c) {
  double L = 0.0;
  for (std::size_t i = 1; i < c.size(); ++i) L += std::hypot(c[i].x - c[i - 1].x, c[i].y - c[i - 1].y);
  return L;
}

}  // namespace

Poses generate_toroid(part::part::FaceState& face, Tracelet& tracelet, const ToroidSpec& spec, const State* state) {
  TOLVIK_PROF("tolvik::ops::assembly::toroid::generate_toroid");
  const Request q = request(spec.tool_radius, spec.step_over);
  const auto points =
      geo::algo::get_trochoid_along_3d(spec.carrier, q.diameter, kEngagementDeg, q.ratio, q.min_loop, spec.target_z);
  return finish(face, tracelet, spec.carrier, spec.target_z, spec.tool_radius, points, state);
}

Poses generate_toroidal_clear(part::part::FaceState& face, Tracelet& tracelet, const ToroidalClearSpec& spec,
                              const State* state, std::optional<geo::Point> lead_in) {
  TOLVIK_PROF("tolvik::ops::assembly::toroid::generate_toroidal_clear");
  const geo::Polyline& c = spec.carrier;
  if (c.size() < 2) {
    const ToolPose p = c.empty() ? ToolPose{} : ToolPose{{c[0].x, c[0].y, spec.target_z}, 0.0};
    return {p, p};
  }
  const double L = carrier_length(c);
  if (L < 1e-12) {
    const ToolPose p{{c[0].x, c[0].y, spec.target_z}, 0.0};
    return {p, p};
  }
  const Request q = request(spec.tool_radius, spec.step_over);
  const double depth = spec.start.z - spec.target_z;
  const double h = std::max(depth, 0.0);
  const double a = spec.max_ramp_angle_deg * std::numbers::pi / 180.0;
  std::vector<geo::Point3> points;
  bool at_far_end = false;
  if (h > 0.0 && h >= 1e-12 && h / std::tan(a) >= 1e-12) {
    const double run = h / std::tan(a);
    const double dz = depth * L / run;
    // The pass count is known before any pass: a descent that cannot finish
    // within the cap fails at once instead of generating the passes first.
    const double passes = std::ceil(h / dz);
    if (!(dz > 0.0) || !(passes <= static_cast<double>(kMaxToroidalPasses)))
      throw lib::TolvikError(lib::ErrorKind::InternalError, kTooManyPasses);
    geo::Polyline reversed(c.rbegin(), c.rend());
    double z = spec.start.z;
    bool forward = true;
    for (std::size_t pass = 0; pass < kMaxToroidalPasses && z > spec.target_z + 1e-9; ++pass) {
      const double z_next = std::max(z - std::min(z - spec.target_z, dz), spec.target_z);
      const auto loops = geo::algo::get_trochoid_along_3d_ramped(forward ? c : reversed, q.diameter, z, z_next,
                                                                 kEngagementDeg, q.ratio, q.min_loop);
      points.insert(points.end(), loops.begin(), loops.end());
      // The passes together obey the single-motion cap of the generators.
      lib::require_count_at_most(static_cast<double>(points.size()), static_cast<double>(geo::algo::kMaxMotionSegments),
                                 "toroidal clear point count");
      z = z_next;
      forward = !forward;
    }
    if (z > spec.target_z + 1e-9) throw lib::TolvikError(lib::ErrorKind::InternalError, kTooManyPasses);
    at_far_end = !forward;
  }
  const auto flat = geo::algo::get_trochoid_along_3d(c, q.diameter, kEngagementDeg, q.ratio, q.min_loop, spec.target_z);
  // After an odd number of ramped passes the tool is at the far end: on a bent
  // carrier it goes back along the carrier, since a chord would cut across a bend.
  if (at_far_end && !flat.empty())
    for (std::size_t i = c.size() - 1; i-- > 1;) points.push_back({c[i].x, c[i].y, spec.target_z});
  points.insert(points.end(), flat.begin(), flat.end());
  lib::require_count_at_most(static_cast<double>(points.size()), static_cast<double>(geo::algo::kMaxMotionSegments),
                             "toroidal clear point count");
  if (!lead_in || points.empty()) return finish(face, tracelet, c, spec.target_z, spec.tool_radius, points, state);
  // A straight move from the plunge point to the carrier start: loops sized to
  // the carrier's side room would swing into the wall along a lead-in that
  // runs off the carrier's axis.
  const double z0 = points.front().z;
  points.insert(points.begin(), {{lead_in->x, lead_in->y, z0}, {c.front().x, c.front().y, z0}});
  return finish(face, tracelet, c, spec.target_z, spec.tool_radius, points, state);
}

AssembleResult ToroidAssembler::assemble(AssembleCtx& ctx) const {
  return motion::run_assemble(ctx, name(), [&](auto& face, auto& tracelet, const State* state) {
    return generate_toroid(face, tracelet, spec_, state);
  });
}

AssembleResult ToroidalClearAssembler::assemble(AssembleCtx& ctx) const {
  return motion::run_assemble(ctx, name(), [&](auto& face, auto& tracelet, const State* state) {
    return generate_toroidal_clear(face, tracelet, spec_, state,
                                   motion::plunge_point(face, spec_.carrier, spec_.tool_radius));
  });
}

}  // namespace tolvik::ops::assembly::toroid
