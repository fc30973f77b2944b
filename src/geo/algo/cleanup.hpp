#pragma once
// Repairs of command lists that imported or generated paths need before they
// are machined: repeated segments dropped, near-closed subpaths snapped shut.
#include <vector>

#include "geo/command.hpp"

namespace tolvik::geo::algo {

// Drops every non-Move command that repeats an earlier segment of the same
// subpath: same kind, end point within `tolerance` (3D) and the same shape
// (arc centre offset and direction, Bezier control points). A segment is
// known by where it ends, not where it starts. With tolerance 0 only Lines
// can match. Long subpaths are bucketed by end point, so the cost stays near
// linear unless many segments end within the tolerance of each other.
std::vector<Command> remove_duplicate_segments(const std::vector<Command>& commands, double tolerance);

// Snaps the last end point of every subpath onto its first end point when
// they are closer than `tolerance` (3D), then turns each Move that starts
// within `tolerance` of the previous end into a zero-length Line there, so the
// subpaths join. The result has as many commands as the input.
std::vector<Command> close_geometry_gaps_from_array(const std::vector<Command>& commands, double tolerance);

// How far a drawing's outline may stay open and still be read as closed: as
// a share of the outline's extent (the larger side of its box).
inline constexpr double kMaxClosingShare = 0.05;
// The closing a near-closed outline got: how many, and the largest gap (mm).
struct ClosedGaps {
  std::size_t count = 0;
  double largest = 0.0;
};
// Closes every subpath that starts with a Move and ends short of its start:
// farther than the closed-contour test's 1e-6 (3D), less than `tolerance`,
// at most kMaxClosingShare of its extent, and round an area larger than the
// gap times that extent (a line drawn out and back stays open). A last Line
// is moved to end on the start; after an arc or a curve a Line closes it.
// Other commands are copied. `closed` counts what was closed.
std::vector<Command> close_near_gaps(const std::vector<Command>& commands, double tolerance, ClosedGaps& closed);

}  // namespace tolvik::geo::algo
