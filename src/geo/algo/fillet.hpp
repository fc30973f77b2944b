#pragma once
// Circular fillets at the ends of open cutting paths, trimmed so that the tool
// swept along the end fillets keeps clear of a boundary and its obstacles.
// A side of +1 puts a fillet's centre left of the travel direction, -1 right;
// it multiplies the offset and the sweep, it is not reduced to its sign.
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::fillet {

// (centre, polyline from p): the arc tangent to `dir` at p, 4 segments per
// quarter turn (4 to 64). reverse makes it leave p against `dir`.
std::pair<Point, Polyline> create_fillet_polyline(Point p, Point dir, double radius, double sweep_angle, double side,
                                                  bool reverse);

// A fillet leading into the first point and one curling off after the last.
Polyline append_end_fillets(const Polyline& polyline, double radius, double sweep_angle, double start_side,
                            double end_side);

// A quarter fillet at the start if it is clear for radius + margin, else at the
// end, else an unchanged copy. `bounds` holds one Rect per obstacle.
Polyline try_fillet_one_end(const Polyline& polyline, const Polygon& outer_boundary, const Polygons& obstacles,
                            const std::vector<Rect>& bounds, double radius, double margin, double start_side,
                            double end_side);

// The (enter, exit) points on the polyline between which both end quarter
// fillets are clear, or none.
std::optional<std::pair<Point, Point>> trim_to_safe_fillet_span(const Polyline& polyline,
                                                                const Polygon& outer_boundary,
                                                                const Polygons& obstacles,
                                                                const std::vector<Rect>& bounds, double radius,
                                                                double margin, double start_side, double end_side);

// Span fillets, then one-end fillets, at radius, radius / 2, ... while the radius
// is at least 0.1, keeping the safety distance radius + margin fixed. Empty when
// nothing fits (and for a radius that is not finite).
Polyline get_descending_radius_fillet(const Polyline& polyline, const Polygon& outer_boundary,
                                      const Polygons& obstacles, double radius, double margin, double start_side,
                                      double end_side);

// Both ends filleted at the trimmed safe span, or the input unchanged; no
// fallbacks to one end or smaller radii.
Polyline fillet_arc_ends(const Polyline& arc, const Polygon& outer_boundary, const Polygons& obstacles,
                         const std::vector<Rect>& bounds, double radius, double margin, double side);

}  // namespace tolvik::geo::algo::fillet
