#pragma once
// Extending a closed contour past its start along its own first commands, so
// the cut is complete where the path began. Pure functions; none fails.
#include <optional>
#include <vector>

#include "geo/command.hpp"
#include "geo/geometry.hpp"

namespace tolvik::geo::algo {

// The leading commands after the first that cover `distance` in XY (the last
// one cut short), at most one lap; none when nothing is to be added.
std::optional<std::vector<Command>> extract_overcut_rows(const std::vector<Command>& commands, double distance);
// A copy of a closed geometry with the overcut rows appended; any other
// geometry, or an overcut of 0 or less, is copied unchanged.
Geometry apply_overcut(const Geometry& geometry, double overcut);

}  // namespace tolvik::geo::algo
