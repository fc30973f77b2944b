#pragma once
// Pole of inaccessibility: a point deep inside a polygon with holes, found by
// best-first subdivision of square cells.
#include <cstddef>
#include <optional>

#include "geo/types.hpp"

namespace tolvik::geo::algo::polylabel {

// Cells evaluated in one search; a precision far below the polygon's size
// would otherwise grow the queue without bound.
inline constexpr std::size_t kMaxCells = 10'000'000;

// Positive inside the region, negative inside a hole; an outside point scores
// -max(distance to the shell's first edge, 1).
double signed_distance(const Polygon& shell, const Polygons& holes, Point p) noexcept;

// Nothing for degenerate input. `precision` must be positive and finite
// (lib::ValueError otherwise, and when the search passes kMaxCells).
std::optional<Point> get_polylabel(const Polygon& shell, const Polygons& holes, double precision);

}  // namespace tolvik::geo::algo::polylabel
