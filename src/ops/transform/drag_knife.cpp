#include "ops/transform/drag_knife.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "geo/command.hpp"
#include "ops/convert/geometry.hpp"
#include "ops/transform/knife_curves.hpp"
#include "ops/transform/rebuild.hpp"
#include "ops/transform/section_walk.hpp"

namespace tolvik::ops::transform {

using container::Ops;
using geo::Point;
using geo::Point3;

namespace {

// How far a shifted Bézier piece may leave the pivot's path, in mm: well
// inside what a drag blade holds.
constexpr double kPieceError = 0.005;

Point3 shifted(Point3 p, Point d, double off, double z) { return {p.x + off * d.x, p.y + off * d.y, z}; }

// The path of the blade's pivot along a contour: an arc swinging the blade
// into the first cut, each cut shifted along its tangent by the offset, a
// swivel round each corner, and an arc-out that leaves the blade trailing.
class PivotPath {
 public:
  PivotPath(Ops& out, const Ops& in, const ContourMoves& cm, std::vector<KnifeCut> cuts, double off,
            double swivel_deg, const OpNode& powered)
      : out_(out),
        in_(in),
        cm_(cm),
        cuts_(std::move(cuts)),
        off_(off),
        swivel_(swivel_deg * std::numbers::pi / 180.0),
        z0_(cm.path.commands[0].end.z),
        power_(powered.state->power),
        cut_state_(&powered) {}

  void run(std::optional<Point>& heading) {
    arc_in(heading);
    for (std::size_t k = 0; k < cuts_.size(); ++k) {
      const KnifeCut& s = cuts_[k];
      if (k >= 1) swivel(cuts_[k - 1].b, s);
      // The state commands before a cut follow the swivel into it, which
      // still belongs to the cut before.
      if (k == 0 || cuts_[k - 1].move != s.move)
        for (std::size_t i : cm_.states_before[s.move]) out_.copy_command_from(in_, i);
      put_cut(s);
    }
    arc_out(heading);
  }

 private:
  const OpNode& source(const KnifeCut& s) const { return in_[cm_.moves[s.move]]; }

  // The arc-in, the swivels and the arc-out are cut with the state of the
  // cut they lead into (the last cut for the arc-out), so that the feed of a
  // snapshot reaches them too.
  void carry_last() { carry_state(out_, out_.size() - 1, *cut_state_); }

  // The arc-in swings the blade round the start from where it points to the
  // first cut's way: half a turn counter-clockwise from behind when that is
  // not known, else the shorter way round from the heading carried in.
  void arc_in(const std::optional<Point>& heading) {
    const Point3 p0 = cm_.path.commands[0].end;
    const Point a1 = cuts_[0].a;
    Point h{-a1.x, -a1.y};
    double turn = std::numbers::pi;
    if (heading) {
      const double t = std::atan2(heading->x * a1.y - heading->y * a1.x, heading->x * a1.x + heading->y * a1.y);
      if (std::abs(t) < std::numbers::pi - 1e-9) {
        h = *heading;
        turn = t;
      }
    }
    out_.move_to(p0.x + off_ * h.x, p0.y + off_ * h.y, z0_);
    carry_last();
    out_.set_power(power_);
    c_ = shifted(p0, a1, off_, z0_);
    if (std::abs(turn) > 1e-9) {
      out_.arc_to(c_.x, c_.y, -off_ * h.x, -off_ * h.y, turn < 0.0, z0_);
      carry_last();
    }
  }

  // The pivot swivels round the corner from the way `bp` to the cut's; past
  // the swivel angle the blade is lifted (power off) to turn.
  void swivel(Point bp, const KnifeCut& s) {
    const double theta = std::atan2(bp.x * s.a.y - bp.y * s.a.x, bp.x * s.a.x + bp.y * s.a.y);
    if (!(std::abs(theta) > 1e-9)) return;
    const Point3 q = shifted(s.start, s.a, off_, z0_);
    const bool lift = std::abs(theta) > swivel_;
    if (lift) out_.set_power(0.0);
    out_.arc_to(q.x, q.y, -off_ * bp.x, -off_ * bp.y, theta < 0.0, z0_);
    if (source(s).state) cut_state_ = &source(s);
    carry_last();
    if (lift) out_.set_power(power_);
    c_ = q;
  }

  void put_cut(const KnifeCut& s) {
    const Point3 end = s.path.end;
    const Point3 e = shifted(end, s.b, off_, end.z);
    switch (s.path.kind) {
      case geo::CommandKind::Arc:
        out_.arc_to(e.x, e.y, s.start.x + s.path.a.x - c_.x, s.start.y + s.path.a.y - c_.y, s.path.clockwise(), e.z);
        break;
      case geo::CommandKind::Bezier:
        put_bezier(s, e);
        break;
      default:
        out_.line_to(e.x, e.y, e.z);
    }
    if (const OpNode& src = source(s); src.state) {
      out_.set_state_at(out_.size() - 1, *src.state);
      power_ = src.state->power;
      cut_state_ = &src;
    }
    c_ = e;
  }

  // The control points shifted along the end tangents follow the tangent
  // only near the ends: the pivot follows the curve shifted along its own
  // tangent instead, as arcs.
  void put_bezier(const KnifeCut& s, Point3 e) {
    const Point3 c1 = s.path.a, c2 = s.path.b, end = s.path.end;
    std::vector<geo::Command> pivot;
    if (!s.still) pivot = pivot_arcs(s.start, geo::Command::bezier(c1, c2, end), off_, kPieceError);
    if (pivot.empty()) {
      Point u = s.b;
      const double du = std::hypot(end.x - c2.x, end.y - c2.y);
      if (du > 1e-9) u = {(end.x - c2.x) / du, (end.y - c2.y) / du};
      pivot.push_back(geo::Command::bezier(shifted(c1, s.a, off_, c1.z), shifted(c2, u, off_, c2.z), e));
    }
    pivot.back().end = e;
    const OpNode& src = source(s);
    for (std::size_t m = 0; m < pivot.size(); ++m) {
      const geo::Command& pc = pivot[m];
      if (pc.is_arc())
        out_.arc_to(pc.end.x, pc.end.y, pc.a.x, pc.a.y, pc.clockwise(), pc.end.z);
      else if (pc.is_bezier())
        out_.bezier_to(pc.a, pc.b, pc.end);
      else
        out_.line_to(pc.end.x, pc.end.y, pc.end.z);
      if (m + 1 < pivot.size() && src.state) out_.set_state_at(out_.size() - 1, *src.state);
    }
  }

  // The blade ends trailing the last cut: the way it points is carried to
  // the next contour.
  void arc_out(std::optional<Point>& heading) {
    const KnifeCut& last = cuts_.back();
    const Point3 end = last.path.end;
    out_.arc_to(end.x - off_ * last.b.x, end.y - off_ * last.b.y, -off_ * last.b.x, -off_ * last.b.y, true, end.z);
    carry_last();
    out_.set_power(0.0);
    heading = Point{-last.b.x, -last.b.y};
  }

  Ops& out_;
  const Ops& in_;
  const ContourMoves& cm_;
  const std::vector<KnifeCut> cuts_;
  const double off_, swivel_, z0_;
  double power_;
  const OpNode* cut_state_;
  Point3 c_;  // where the pivot is
};

// `heading` is the way the blade points (from tip to pivot) when the last
// contour ended: a lifted blade keeps it through the travel, so the next
// contour's arc-in starts from it. Unknown after a contour passed through
// uncompensated.
void rewrite_buffered_contour(Ops& out, const Ops& in, std::span<const std::size_t> contour, double off,
                              double swivel_deg, std::optional<Point>& heading) {
  auto keep_as_is = [&] {
    for (std::size_t i : contour)
      if (in[i].is_cutting()) heading.reset();
    copy_contour(out, in, contour);
  };
  const std::optional<ContourMoves> cm = contour_moves(in, contour);
  if (!cm) return keep_as_is();
  std::optional<std::vector<KnifeCut>> cuts = knife_cuts(*cm);
  if (!cuts) return keep_as_is();
  const OpNode* powered = nullptr;
  for (const KnifeCut& s : *cuts)
    if (const OpNode& src = in[cm->moves[s.move]]; src.state) {
      powered = &src;
      break;
    }
  if (!powered) return keep_as_is();
  PivotPath(out, in, *cm, std::move(*cuts), off, swivel_deg, *powered).run(heading);
}

}  // namespace

void apply_drag_knife(Ops& ops, double offset_mm, double swivel_angle_deg) {
  // An infinite offset has no pivot path (it would write NaN coordinates).
  if (!(offset_mm > 0.0) || !std::isfinite(offset_mm) || ops.empty()) return;
  std::optional<Point> heading;
  walk_section_contours(ops, WalkSections::Vector, true,
                        [&](Ops& out, const Ops& in, std::span<const std::size_t> contour) {
                          rewrite_buffered_contour(out, in, contour, offset_mm, swivel_angle_deg, heading);
                        });
}

}  // namespace tolvik::ops::transform
