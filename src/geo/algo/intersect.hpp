#pragma once
// Whether command lists cross each other or themselves, on the straight
// segments their commands linearise to, and the ray queries on segments and
// polygon boundaries.
#include <cstddef>
#include <optional>
#include <vector>

#include "geo/command.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo {

// The linearised form of one command.
struct RowSegments {
  std::vector<Segment3> segments;
  std::size_t command_index = 0;
  Rect bounds;  // XY box over all segment ends
};

// One row per non-Move command that yields segments (resolution 0.1), in
// command order; the first command starts at the origin.
std::vector<RowSegments> precompute_cmd_segments(const std::vector<Command>& commands);

// True when a segment of `a` crosses one of `b` (segment crossing rule, ends
// included). Two-path mode reports every crossing; self mode (b is a) tests
// each pair of commands once, ignores crossings at the joint of consecutive
// commands and, unless fail_on_t_junction, touches at segment ends.
bool data_intersect(const std::vector<Command>& a, const std::vector<Command>& b, bool self_mode,
                    bool fail_on_t_junction);

// Each subpath (from a Move up to the next) against itself; commands before
// the first Move are not tested, a list without Moves is tested whole.
bool check_self_intersection_from_array(const std::vector<Command>& commands, bool fail_on_t_junction);

// First hit of the ray origin + s * direction (s > 1e-12) on segment a-b.
std::optional<Point> get_ray_line_intersection(Point origin, Point direction, Point a, Point b);
// Nearest hit on the polygon's edges, closing edge included.
std::optional<Point> get_ray_polygon_intersection(Point origin, Point direction, const Polygon& polygon);

}  // namespace tolvik::geo::algo
