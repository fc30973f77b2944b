#pragma once
// Flattening of command lists: arcs and cubic Béziers become straight pieces.
// None of these fails; a tolerance that is not positive and finite gives
// coarse but bounded output (see kMaxPiecesPerCommand).
#include <cstddef>
#include <vector>

#include "geo/command.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo {

// Most straight pieces one curve command is flattened into; a tiny tolerance
// gives coarser pieces instead of unbounded work.
inline constexpr std::size_t kMaxPiecesPerCommand = 1'000'000;

// Appends the points of one curve command flattened from `start` (not
// repeated) to its end point. Move and Line append nothing.
void flatten_curve(const Command& c, Point3 start, double tolerance, std::vector<Point3>& out);

// Every Arc and Bezier replaced by Lines; Move and Line copied unchanged.
std::vector<Command> linearize_data(const std::vector<Command>& commands, double tolerance);
// One point list per subpath, each beginning at its Move point (commands
// before the first Move form a list without the origin).
std::vector<std::vector<Point3>> flatten_to_points_3d(const std::vector<Command>& commands, double tolerance);
// Flattened at a quarter of the tolerance, each subpath simplified at the full
// tolerance, returned as Move plus Lines per subpath.
std::vector<Command> linearize_geometry(const std::vector<Command>& commands, double tolerance);

}  // namespace tolvik::geo::algo
