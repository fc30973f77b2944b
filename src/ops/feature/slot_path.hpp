#pragma once
// The carrier along which a tool slots through a narrow passage: tool-centre
// positions from the entry side towards the far end, steered into the middle
// of the passage by disk probes.
#include <cstddef>
#include <optional>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::ops::feature::slot_path {

using geo::Point;
using geo::Polygon;
using geo::Polygons;

// Walk iterations of one call; the path holds at most one point more.
inline constexpr std::size_t kMaxWalkSteps = 512;

// Area centroid of the largest piece of a 24-gon disk intersected with `region`.
std::optional<Point> probe_disk_centroid(const Polygons& region, Point centre, double radius);

// 2 to kMaxWalkSteps + 1 points, entry side first; none when the slot is too
// narrow or degenerate, or the tool radius is not finite. An index in
// `entry_edges` that is not below the polygon's point count raises
// lib::ValueError naming entry_edges.
std::optional<std::vector<Point>> find_slot_path(const Polygon& slot_polygon,
                                                 const std::vector<std::size_t>& entry_edges, Point entry_point,
                                                 double tool_radius);

}  // namespace tolvik::ops::feature::slot_path
