#pragma once
// Geometry the two knife transforms share: the pieces a Bézier is cut into
// for a rotary axis the controller moves evenly along one move, and the
// pivot path of a drag knife along a Bézier.
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "geo/command.hpp"
#include "geo/geometry.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// The cubic from `start` cut where it stops and turns back (a cusp): each
// piece has a tangent everywhere inside it, and its ends meet at a corner.
std::vector<geo::Command> split_bezier_at_cusps(geo::Point3 start, const geo::Command& bezier);

// The path of a drag knife's pivot over the cubic from `start` (one without a
// cusp inside): the curve's points shifted by `offset` along its tangent, as
// arcs (lines where it runs straight) that keep within `tolerance` of it, from
// start + offset·T(0) to end + offset·T(1). Every controller follows an arc
// as drawn, where a cubic is flattened.
std::vector<geo::Command> pivot_arcs(geo::Point3 start, const geo::Command& bezier, double offset, double tolerance);

// Pieces of the cubic from `start` along which the heading departs by at most
// `tolerance` radians from a heading turned evenly over the piece's length,
// each with its heading change in radians, unwrapped (it may pass half a turn).
struct HeadingPiece {
  geo::Command piece;
  double turn = 0.0;
};
std::vector<HeadingPiece> split_bezier_for_heading(geo::Point3 start, const geo::Command& bezier, double tolerance);

// A contour buffer's moving commands, for each the state commands that stand
// before it (a lead-in's zero power, a feed change), and the moves as a path,
// one command per move, a quadratic Bézier raised to the cubic of the same
// shape: the knives compensate the moves and keep the state commands in their
// places. None, and the buffer is copied as it is, when it holds another kind
// of command between its moves, fewer than two moves, or a move with no path
// command (a scan line).
struct ContourMoves {
  std::vector<std::size_t> moves;
  std::vector<std::vector<std::size_t>> states_before;  // per move
  geo::Geometry path;
};
std::optional<ContourMoves> contour_moves(const container::Ops& in, std::span<const std::size_t> contour);

// The unit XY tangents of a cut at its start and end. A Bézier whose
// derivative vanishes at an end (a control point on the end point, a cusp
// cut off there) heads the way it leaves or reaches that end, not along +x.
std::optional<std::pair<geo::Point, geo::Point>> cut_tangents(const geo::Command& c, geo::Point3 start);

// A cut that does not move in XY (a plunge, a repeated point): it has no
// heading of its own.
bool is_xy_degenerate(const geo::Command& c, geo::Point3 start);

// The cuts a knife follows along a contour's moves: a Bézier that stops and
// turns back (a cusp) is cut there, so that the blade turns round at that
// corner as at any other instead of running on backwards. A cut without XY
// motion has no direction of its own: it takes the one the blade trails in
// (that of the cut before, or of the first cut that moves), so it adds no
// turn. None when a cut has no tangent.
struct KnifeCut {
  std::size_t move = 0;  // among the contour's moves
  geo::Command path;     // from `start`
  geo::Point3 start;
  bool first = true, last = true;  // of its move's pieces
  geo::Point a, b;                 // unit XY tangents at its start and end
  bool still = false;              // the cut does not move in XY
};
std::optional<std::vector<KnifeCut>> knife_cuts(const ContourMoves& cm);

}  // namespace tolvik::ops::transform
