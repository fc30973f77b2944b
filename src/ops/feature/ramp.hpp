#pragma once
// The carrier of a ramp entry: the longest axis-parallel straight segment of
// valid tool-centre positions inside a pocket.
#include <optional>
#include <utility>

#include "geo/types.hpp"

namespace tolvik::ops::feature::ramp {

using geo::Point;
using geo::Polygon;
using geo::Polygons;
using geo::Rect;
using Segment = std::pair<Point, Point>;

// Scan lines across `bounds` (parallel to x when `horizontal`), at most one
// `radius` x 2 apart and at most 32 of them, clipped to the inside of
// `region` (non-zero rule: a hole ring is outside); the longest piece of at
// least `min_len`, the first of equal ones.
inline constexpr std::size_t kMaxScanLines = 32;
std::optional<Segment> sweep_axis(const Rect& bounds, bool horizontal, const Polygons& region, double min_len,
                                  double radius);

// Start at the smaller coordinate of the wider axis of the valid region.
// None when the tool radius is not finite.
std::optional<Segment> find_ramp_carrier(const Polygon& boundary, const Polygons& islands, double tool_radius,
                                         double max_ramp_angle_deg);

}  // namespace tolvik::ops::feature::ramp
