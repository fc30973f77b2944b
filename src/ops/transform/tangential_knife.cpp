#include "ops/transform/tangential_knife.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "geo/command.hpp"
#include "ops/convert/geometry.hpp"
#include "ops/transform/knife_curves.hpp"
#include "ops/transform/section_walk.hpp"

namespace tolvik::ops::transform {

using container::Ops;
using geo::Point;
using geo::Point3;

namespace {

constexpr double kDeg = 57.29577951308232;
constexpr double kAngleEps = 5.7295779513082324e-08;
// How far, in degrees, the blade may leave the tangent of a Bézier piece
// along which the controller turns it evenly.
constexpr double kPieceHeadingDeg = 0.5;

double wrap(double x) {
  double r = std::fmod(x + 180.0, 360.0);
  if (r < 0.0) r += 360.0;
  return r - 180.0;
}

double heading(Point t) { return std::atan2(t.y, t.x) * kDeg; }

void with_a(Ops& out, OpNode node, double a) {
  node.set_extra_axes(std::make_shared<const AxisValues>(AxisValues{{Axis::A(), a}}));
  out.push(std::move(node));
}

void rewrite_buffered_contour(Ops& out, const Ops& in, std::span<const std::size_t> contour, double angle_tol,
                              double radius_tol, double safe_z) {
  const std::optional<ContourMoves> cm = contour_moves(in, contour);
  if (!cm) return copy_contour(out, in, contour);
  const std::vector<std::size_t>& moves = cm->moves;
  const std::size_t n = moves.size();
  const geo::Geometry& g = cm->path;
  // The cuts the blade follows: a Bézier that stops and turns back (a cusp)
  // is cut there, so that the blade turns round at that corner as at any
  // other instead of running on backwards.
  struct Cut {
    std::size_t move;    // among the contour's moves
    geo::Command path;   // from `start`
    Point3 start;
    bool first, last;    // of its move's pieces
  };
  std::vector<Cut> cuts;
  for (std::size_t k = 1; k < n; ++k) {
    const Point3 s = g.commands[k - 1].end;
    if (!g.commands[k].is_bezier() || is_xy_degenerate(g.commands[k], s)) {
      cuts.push_back({k, g.commands[k], s, true, true});
      continue;
    }
    const std::vector<geo::Command> pieces = split_bezier_at_cusps(s, g.commands[k]);
    Point3 at = s;
    for (std::size_t m = 0; m < pieces.size(); ++m) {
      cuts.push_back({k, pieces[m], at, m == 0, m + 1 == pieces.size()});
      at = pieces[m].end;
    }
  }
  const std::size_t nc = cuts.size();
  std::vector<double> hs(nc), he(nc);
  std::vector<bool> still(nc, false);  // the cut does not move in XY
  for (std::size_t j = 0; j < nc; ++j) {
    const auto ab = cut_tangents(cuts[j].path, cuts[j].start);
    if (!ab) return copy_contour(out, in, contour);
    hs[j] = heading(ab->first);
    he[j] = heading(ab->second);
    still[j] = is_xy_degenerate(cuts[j].path, cuts[j].start);
  }
  // A cut without XY motion has no heading of its own: the blade keeps the
  // one it has instead of turning to the fallback direction and back.
  std::optional<double> blade;
  for (std::size_t j = 0; j < nc && !blade; ++j)
    if (!still[j]) blade = hs[j];
  if (blade)
    for (std::size_t j = 0; j < nc; ++j) {
      if (still[j]) hs[j] = he[j] = *blade;
      blade = he[j];
    }
  // No height to lift to: every turn is made in place.
  const bool can_lift = std::isfinite(safe_z);
  with_a(out, in[moves[0]].clone(), hs[0]);
  double a_out_prev = 0.0;
  for (std::size_t j = 0; j < nc; ++j) {
    const Cut& piece_of = cuts[j];
    const std::size_t k = piece_of.move;
    const bool whole = piece_of.first && piece_of.last;
    const OpNode& cut = in[moves[k]];
    const Point3 p = piece_of.first ? *in[moves[k - 1]].end() : piece_of.start;
    if (piece_of.first)
      for (std::size_t i : cm->states_before[k]) out.copy_command_from(in, i);
    const Point3 e = piece_of.last ? *cut.end() : piece_of.path.end;
    const auto* arc = std::get_if<cmd::ArcTo>(&cut.category);
    const ArcParams ap = arc && arc->arc ? *arc->arc : ArcParams{};
    const bool small_arc = arc && std::hypot(ap.i, ap.j) < radius_tol;
    const bool tight = small_arc && can_lift && p.z + 1e-9 < safe_z;
    const double a_in = j == 0 ? hs[0] : a_out_prev + wrap(hs[j] - he[j - 1]);
    // The lifts, turns and plunges around a cut are cut with its attached state.
    auto own = [&](OpNode node) {
      node.state = cut.state;
      return node;
    };
    auto lift_at = [&](double z, double a) { with_a(out, own(OpNode::line_to(p.x, p.y, z)), a); };
    if (j == 0) {
      if (tight) lift_at(safe_z, a_in);
    } else if (tight) {
      lift_at(safe_z, a_out_prev);
      if (std::abs(a_in - a_out_prev) > kAngleEps) lift_at(safe_z, a_in);
    } else if (std::abs(a_in - a_out_prev) > kAngleEps) {
      const bool in_place =
          (std::abs(wrap(hs[j] - he[j - 1])) <= angle_tol && !small_arc) || !can_lift || p.z + 1e-9 >= safe_z;
      if (in_place) {
        lift_at(p.z, a_in);
      } else {
        lift_at(safe_z, a_out_prev);
        lift_at(safe_z, a_in);
        lift_at(p.z, a_in);
      }
    }
    double a_out = a_in + wrap(he[j] - hs[j]);
    if (arc) {
      const double cx = p.x + ap.i, cy = p.y + ap.j;
      const double f0 = std::atan2(p.y - cy, p.x - cx) * kDeg, f1 = std::atan2(e.y - cy, e.x - cx) * kDeg;
      double s = std::fmod(f1 - f0, 360.0);
      if (s < 0.0) s += 360.0;
      if (s >= 1e-9)
        a_out = ap.clockwise ? a_in + s - 360.0 : a_in + s;
      else if (std::hypot(ap.i, ap.j) >= 1e-9)
        a_out = ap.clockwise ? a_in - 360.0 : a_in + 360.0;  // a full circle turns the blade once round
    }
    if (tight) {
      with_a(out, own(OpNode::arc_to(e.x, e.y, ap.i, ap.j, ap.clockwise, safe_z)), a_out);
      with_a(out, own(OpNode::line_to(e.x, e.y, e.z)), a_out);
    } else if ((std::holds_alternative<cmd::BezierTo>(cut.category) ||
                std::holds_alternative<cmd::QuadraticBezierTo>(cut.category)) &&
               !still[j]) {
      // The heading along a cubic is not even in its length, and may turn
      // back or past half a turn: each piece gets the heading at its end.
      double a = a_in;
      const auto pieces = split_bezier_for_heading(p, piece_of.path, kPieceHeadingDeg / kDeg);
      for (std::size_t m = 0; m < pieces.size(); ++m) {
        const geo::Command& piece = pieces[m].piece;
        a += pieces[m].turn * kDeg;
        if (m + 1 == pieces.size()) a_out = a;
        if (pieces.size() == 1 && whole) {
          with_a(out, cut.clone(), a_out);
        } else {
          with_a(out, own(OpNode::bezier_to(piece.a, piece.b, m + 1 == pieces.size() ? e : piece.end)), a);
        }
      }
    } else {
      with_a(out, cut.clone(), a_out);
    }
    a_out_prev = a_out;
  }
}

}  // namespace

void apply_tangential_knife(Ops& ops, double angle_tolerance_deg, double radius_tolerance_mm, double safe_z) {
  if (ops.empty()) return;
  walk_section_contours(ops, WalkSections::Vector, true,
                        [=](Ops& out, const Ops& in, std::span<const std::size_t> contour) {
                          rewrite_buffered_contour(out, in, contour, angle_tolerance_deg, radius_tolerance_mm, safe_z);
                        });
}

}  // namespace tolvik::ops::transform
