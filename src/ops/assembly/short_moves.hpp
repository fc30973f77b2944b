#pragma once
// Merging the short moves of a sampled tool-motion path: a controller plans
// its feed over a fixed number of moves ahead, so a curve written in moves
// far shorter than the path tolerance (small loops or bores sampled by a
// fixed angle) starves its look-ahead and the tool crawls.
#include <vector>

#include "geo/types.hpp"

namespace tolvik::ops::assembly {

// The shortest move worth writing: the path tolerance of the toolpaths.
inline constexpr double kMinMoveLength = 0.05;
// How far a merged move may pass from the points it replaces: a fifth of the
// tolerance, so that a bore of a twentieth of a millimetre still gets moves
// of full length; the chord of a convex turn lies inside it, away from the
// wall that turn reaches for.
inline constexpr double kMaxMoveDeviation = 0.01;

// A subset of `points` in order, the first and the last kept, whose moves are
// at least `min_length` long except where a longer one would pass farther
// than `max_deviation` from a dropped point (a turn tighter than the move
// allows) or at the very end; a short move into such a turn is merged into the
// one before it where that chord holds. Other moves that are already long
// enough stay as they are.
std::vector<geo::Point3> merge_short_moves(const std::vector<geo::Point3>& points, double min_length = kMinMoveLength,
                                           double max_deviation = kMaxMoveDeviation);

}  // namespace tolvik::ops::assembly
