#pragma once
// Geometry the two knife transforms share. A controller moves a rotary axis
// evenly along one move, and a drag knife's control-point shift follows the
// tangent only near a curve's ends: both knives cut a Bézier that needs it
// into pieces of the same shape.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "geo/command.hpp"
#include "geo/geometry.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// Pieces of the cubic from `start` whose control points, each shifted by
// `offset` along the piece's end tangents, keep the shifted curve within
// `tolerance` of the curve shifted along its own tangent.
std::vector<geo::Command> split_bezier_for_pivot(geo::Point3 start, const geo::Command& bezier, double offset,
                                                 double tolerance);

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

// A cut that does not move in XY (a plunge, a repeated point): it has no
// heading of its own.
bool is_xy_degenerate(const geo::Command& c, geo::Point3 start);

}  // namespace tolvik::ops::transform
