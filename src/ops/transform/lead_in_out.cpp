#include "ops/transform/lead_in_out.hpp"

#include <cmath>
#include <optional>
#include <variant>

#include "geo/command.hpp"
#include "ops/convert/geometry.hpp"
#include "ops/transform/section_walk.hpp"

namespace tolvik::ops::transform {

using container::Ops;

namespace {

bool is_cut_with_state(const OpNode& n) {
  return n.state && (std::holds_alternative<cmd::LineTo>(n.category) || std::holds_alternative<cmd::ArcTo>(n.category) ||
                     std::holds_alternative<cmd::BezierTo>(n.category));
}

void rewrite_buffered_contour(Ops& out, const Ops& in, std::span<const std::size_t> contour, double lead_in,
                              double lead_out) {
  const std::size_t n = contour.size();
  if (n <= 1) return copy_contour(out, in, contour);
  const geo::Geometry g = convert::to_geometry(ops_from_indices(in, contour));
  const auto& gc = g.commands;
  auto far_apart = [](geo::Point3 a, geo::Point3 b) { return std::hypot(a.x - b.x, a.y - b.y) >= 1e-9; };
  std::optional<geo::Point> d_in, d_out;
  if (lead_in > 0.0 && gc.size() >= 2 && far_apart(gc[0].end, gc[1].end)) d_in = geo::tangent_at(gc[1], gc[0].end, 0.0);
  const std::size_t m = gc.size();
  if (lead_out > 0.0 && m >= 2 && far_apart(gc[m - 2].end, gc[m - 1].end))
    d_out = geo::tangent_at(gc[m - 1], gc[m - 2].end, 1.0);
  if (!d_in && !d_out) return copy_contour(out, in, contour);
  const OpNode* first_cut = nullptr;
  for (std::size_t k = 1; k < n && !first_cut; ++k)
    if (is_cut_with_state(in[contour[k]])) first_cut = &in[contour[k]];
  if (!first_cut) return copy_contour(out, in, contour);
  const double p = first_cut->state->power;
  const geo::Point3 s = *in[contour[0]].end();
  if (d_in) {
    out.move_to(s.x - lead_in * d_in->x, s.y - lead_in * d_in->y, s.z);
    out.set_power(0.0);
    out.line_to(s.x, s.y, s.z);
  } else {
    out.copy_command_from(in, contour[0]);
  }
  if (!std::holds_alternative<cmd::SetPower>(in[contour[1]].category)) out.set_power(p);
  for (std::size_t k = 1; k < n; ++k) out.copy_command_from(in, contour[k]);
  if (d_out) {
    geo::Point3 e = s;
    for (std::size_t k = n; k-- > 0;)
      if (const geo::Point3* q = in[contour[k]].end()) {
        e = *q;
        break;
      }
    out.set_power(0.0);
    out.line_to(e.x + lead_out * d_out->x, e.y + lead_out * d_out->y, e.z);
  }
}

}  // namespace

void apply_lead_in_out(Ops& ops, double lead_in_mm, double lead_out_mm) {
  if (!(lead_in_mm > 0.0) && !(lead_out_mm > 0.0)) return;
  if (ops.empty()) return;
  walk_section_contours(ops, WalkSections::Vector, true,
                        [=](Ops& out, const Ops& in, std::span<const std::size_t> contour) {
                          rewrite_buffered_contour(out, in, contour, lead_in_mm, lead_out_mm);
                        });
}

}  // namespace tolvik::ops::transform
