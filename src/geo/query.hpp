#pragma once
// Position queries on command lists.
#include <cstddef>
#include <optional>
#include <span>

#include "geo/command.hpp"

namespace tolvik::geo::query {

// A position on a path: the command index (moves counted), t in [0, 1], the point.
struct PathPosition {
  std::size_t index = 0;
  double t = 0.0;
  Point point;
};

// The closest point of the commands to (x, y); ties keep the earlier command.
std::optional<PathPosition> find_closest_point_on_path_from_array(std::span<const Command> commands, double x,
                                                                  double y);

}  // namespace tolvik::geo::query
