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

}  // namespace tolvik::geo::algo
