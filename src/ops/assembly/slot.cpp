#include "ops/assembly/slot.hpp"

#include <cmath>

#include "lib/prof.hpp"
#include "ops/assembly/motion_common.hpp"

namespace tolvik::ops::assembly::slot {

geo::Polygon slot_band(const geo::Polyline& c, double r) {
  const geo::Point a = c.front(), b = c.back();
  const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  geo::Point u{1.0, 0.0}, v{0.0, 1.0};
  if (len > 1e-12) {
    u = {dx / len, dy / len};
    v = {-u.y, u.x};
  }
  const geo::Point a2{a.x - r * u.x, a.y - r * u.y}, b2{b.x + r * u.x, b.y + r * u.y};
  geo::Polygon band;
  band.reserve(2 * c.size() + 4);
  band.push_back({a2.x + r * v.x, a2.y + r * v.y});
  for (const geo::Point& p : c) band.push_back({p.x + r * v.x, p.y + r * v.y});
  band.push_back({b2.x + r * v.x, b2.y + r * v.y});
  band.push_back({b2.x - r * v.x, b2.y - r * v.y});
  for (std::size_t i = c.size(); i-- > 0;) band.push_back({c[i].x - r * v.x, c[i].y - r * v.y});
  band.push_back({a2.x - r * v.x, a2.y - r * v.y});
  return band;
}

Poses generate_slot(part::part::FaceState& face, Tracelet& tracelet, const SlotSpec& spec, const State* state) {
  TOLVIK_PROF("tolvik::ops::assembly::slot::generate_slot");
  const geo::Polyline& c = spec.carrier;
  const double z = spec.target_z;
  if (c.size() < 2) {
    // Nothing at all is written, not even the state.
    const ToolPose p = c.empty() ? ToolPose{} : ToolPose{{c[0].x, c[0].y, z}, 0.0};
    return {p, p};
  }
  std::vector<geo::Point3> points;
  points.reserve(2 * c.size());
  for (const geo::Point& p : c) points.push_back({p.x, p.y, z});
  for (std::size_t i = c.size(); i-- > 0;) points.push_back({c[i].x, c[i].y, z});
  const Poses poses{ToolPose{points.front(), motion::start_heading(points)}, ToolPose{points.front(), 0.0}};
  motion::write_and_record(face, tracelet, points, state, {slot_band(c, spec.tool_radius)});
  return poses;
}

AssembleResult SlotAssembler::assemble(AssembleCtx& ctx) const {
  return motion::run_assemble(ctx, name(), [&](auto& face, auto& tracelet, const State* state) {
    SlotSpec prefixed{motion::plunge_prefixed(face, spec_.carrier, spec_.tool_radius), spec_.tool_radius,
                      spec_.target_z};
    return generate_slot(face, tracelet, prefixed, state);
  });
}

}  // namespace tolvik::ops::assembly::slot
