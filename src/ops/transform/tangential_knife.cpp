#include "ops/transform/tangential_knife.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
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

// A contour's cuts with the blade (axis A) turned along them: each cut at
// its heading, the turns between cuts made in place or lifted over them.
class BladeTurns {
 public:
  BladeTurns(Ops& out, const Ops& in, const ContourMoves& cm, std::vector<KnifeCut> cuts, double angle_tol,
             double radius_tol, double safe_z)
      : out_(out),
        in_(in),
        cm_(cm),
        cuts_(std::move(cuts)),
        angle_tol_(angle_tol),
        radius_tol_(radius_tol),
        safe_z_(safe_z),
        can_lift_(std::isfinite(safe_z)) {  // no height to lift to: every turn is made in place
    for (const KnifeCut& c : cuts_) {
      hs_.push_back(heading(c.a));
      he_.push_back(heading(c.b));
    }
  }

  void run() {
    with_a(out_, in_[cm_.moves[0]].clone(), hs_[0]);
    for (std::size_t j = 0; j < cuts_.size(); ++j) put_cut(j);
  }

 private:
  // One cut: its move's command, where it runs from and to, and the blade's
  // angle coming into it.
  struct Step {
    const KnifeCut& piece;
    const OpNode& cut;
    Point3 p, e;
    const cmd::ArcTo* arc;
    ArcParams ap;
    bool small_arc, tight;
    double a_in;
  };

  void put_cut(std::size_t j) {
    const KnifeCut& piece = cuts_[j];
    const std::size_t k = piece.move;
    const OpNode& cut = in_[cm_.moves[k]];
    const Point3 p = piece.first ? *in_[cm_.moves[k - 1]].end() : piece.start;
    if (piece.first)
      for (std::size_t i : cm_.states_before[k]) out_.copy_command_from(in_, i);
    const Point3 e = piece.last ? *cut.end() : piece.path.end;
    const auto* arc = std::get_if<cmd::ArcTo>(&cut.category);
    const ArcParams ap = arc && arc->arc ? *arc->arc : ArcParams{};
    const bool small_arc = arc && std::hypot(ap.i, ap.j) < radius_tol_;
    const bool tight = small_arc && can_lift_ && p.z + 1e-9 < safe_z_;
    const double a_in = j == 0 ? hs_[0] : a_out_prev_ + wrap(hs_[j] - he_[j - 1]);
    const Step step{piece, cut, p, e, arc, ap, small_arc, tight, a_in};
    turn_into(j, step);
    a_out_prev_ = put_along(j, step);
  }

  void lift_at(const Step& st, double z, double a) { put_own(st, OpNode::line_to(st.p.x, st.p.y, z), a); }

  // A tight arc is cut lifted to the safe height; a small turn (or one with
  // nowhere to lift to) is made in place, a larger one lifted.
  void turn_into(std::size_t j, const Step& st) {
    if (j == 0) {
      if (st.tight) lift_at(st, safe_z_, st.a_in);
    } else if (st.tight) {
      lift_at(st, safe_z_, a_out_prev_);
      if (std::abs(st.a_in - a_out_prev_) > kAngleEps) lift_at(st, safe_z_, st.a_in);
    } else if (std::abs(st.a_in - a_out_prev_) > kAngleEps) {
      const bool in_place = (std::abs(wrap(hs_[j] - he_[j - 1])) <= angle_tol_ && !st.small_arc) || !can_lift_ ||
                            st.p.z + 1e-9 >= safe_z_;
      if (in_place) {
        lift_at(st, st.p.z, st.a_in);
      } else {
        lift_at(st, safe_z_, a_out_prev_);
        lift_at(st, safe_z_, st.a_in);
        lift_at(st, st.p.z, st.a_in);
      }
    }
  }

  // The blade's angle after an arc: it turns with the sweep, in the arc's
  // direction.
  static double after_arc(const Step& st, double a_out) {
    const ArcParams& ap = st.ap;
    const double cx = st.p.x + ap.i, cy = st.p.y + ap.j;
    const double f0 = std::atan2(st.p.y - cy, st.p.x - cx) * kDeg, f1 = std::atan2(st.e.y - cy, st.e.x - cx) * kDeg;
    double s = std::fmod(f1 - f0, 360.0);
    if (s < 0.0) s += 360.0;
    if (s >= 1e-9) return ap.clockwise ? st.a_in + s - 360.0 : st.a_in + s;
    if (std::hypot(ap.i, ap.j) >= 1e-9)
      return ap.clockwise ? st.a_in - 360.0 : st.a_in + 360.0;  // a full circle turns the blade once round
    return a_out;
  }

  // The cut itself; its angle at the end.
  double put_along(std::size_t j, const Step& st) {
    double a_out = st.a_in + wrap(he_[j] - hs_[j]);
    if (st.arc) a_out = after_arc(st, a_out);
    if (st.tight) {
      put_own(st, OpNode::arc_to(st.e.x, st.e.y, st.ap.i, st.ap.j, st.ap.clockwise, safe_z_), a_out);
      put_own(st, OpNode::line_to(st.e.x, st.e.y, st.e.z), a_out);
    } else if ((std::holds_alternative<cmd::BezierTo>(st.cut.category) ||
                std::holds_alternative<cmd::QuadraticBezierTo>(st.cut.category)) &&
               !st.piece.still) {
      a_out = put_bezier(st, a_out);
    } else {
      with_a(out_, st.cut.clone(), a_out);
    }
    return a_out;
  }

  // The lifts, turns and plunges around a cut, and the pieces it is cut
  // into, are cut with its attached state.
  void put_own(const Step& st, OpNode node, double a) {
    node.state = st.cut.state;
    with_a(out_, std::move(node), a);
  }

  // The heading along a cubic is not even in its length, and may turn back
  // or past half a turn: each piece gets the heading at its end.
  double put_bezier(const Step& st, double a_out) {
    const bool whole = st.piece.first && st.piece.last;
    double a = st.a_in;
    const auto pieces = split_bezier_for_heading(st.p, st.piece.path, kPieceHeadingDeg / kDeg);
    for (std::size_t m = 0; m < pieces.size(); ++m) {
      const geo::Command& piece = pieces[m].piece;
      a += pieces[m].turn * kDeg;
      if (m + 1 == pieces.size()) a_out = a;
      if (pieces.size() == 1 && whole)
        with_a(out_, st.cut.clone(), a);
      else
        put_own(st, OpNode::bezier_to(piece.a, piece.b, m + 1 == pieces.size() ? st.e : piece.end), a);
    }
    return a_out;
  }

  Ops& out_;
  const Ops& in_;
  const ContourMoves& cm_;
  const std::vector<KnifeCut> cuts_;
  const double angle_tol_, radius_tol_, safe_z_;
  const bool can_lift_;
  std::vector<double> hs_, he_;
  double a_out_prev_ = 0.0;
};

void rewrite_buffered_contour(Ops& out, const Ops& in, std::span<const std::size_t> contour, double angle_tol,
                              double radius_tol, double safe_z) {
  const std::optional<ContourMoves> cm = contour_moves(in, contour);
  if (!cm) return copy_contour(out, in, contour);
  std::optional<std::vector<KnifeCut>> cuts = knife_cuts(*cm);
  if (!cuts) return copy_contour(out, in, contour);
  BladeTurns(out, in, *cm, std::move(*cuts), angle_tol, radius_tol, safe_z).run();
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
