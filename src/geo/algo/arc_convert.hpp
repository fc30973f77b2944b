#pragma once
// Circular arcs replaced by cubic Béziers, and arcs built between two points
// (linking moves). Pure functions; none fails.
#include <optional>
#include <vector>

#include "geo/command.hpp"
#include "geo/geometry.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo {

// Béziers of at most a quarter turn each for the XY arc from `start` to `end`
// about start + (i, j); the radius runs linearly from start to end, and so
// does z. Empty when the radius is below 1e-9 or the sweep below 1e-8.
std::vector<Command> convert_arc_to_beziers_from_array(Point3 start, Point3 end, bool clockwise, double i, double j);
// As above for an Arc command, except that an arc without Béziers becomes one
// Line to its end point, so the path does not jump.
std::vector<Command> convert_arc_to_beziers_or_line(Point3 start, const Command& arc);
// Every Arc replaced through convert_arc_to_beziers_or_line; other commands copied.
std::vector<Command> convert_arcs_to_beziers(const std::vector<Command>& commands);
// The same on a path in place; sets uniform_scalable.
Geometry& convert_arcs_to_beziers(Geometry& g);

// The arc from p0 to p1 bulging by `offset` (left of p0 -> p1 when positive,
// limited to half the chord) flattened at `resolution`, at height z; the
// points start after p0 and end at (p1, z). None when the points coincide,
// the circle is degenerate or its radius is below min_radius.
std::optional<std::vector<Point3>> arc_between_two_points(Point p0, Point p1, double offset, double min_radius,
                                                          double z, double resolution);
// A travel link from start to end at height z: an arc of
// arc_between_two_points, or a straight run when none qualifies. Empty when
// min_radius < 1e-12 or the points coincide in XY.
std::vector<Point3> generate_linking_arc(Point3 start, Point3 end, double min_radius, double z);

}  // namespace tolvik::geo::algo
