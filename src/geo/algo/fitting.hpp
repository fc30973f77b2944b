#pragma once
// Refitting of dense polylines with line and arc commands, and the measures
// the fitter is built from. Every geometric test works in XY; z is carried
// into the end points of the fitted commands. Pure functions.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "geo/command.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo {

struct CircleThrough {
  Point centre;
  double radius = 0.0;
};

struct CircleFit {
  Point centre;
  double radius = 0.0;
  // Largest | |p - centre| - radius | over the fitted points.
  double error = 0.0;
};

struct LineDeviation {
  double deviation = 0.0;
  std::size_t index = 0;
};

// Called with (current command number from 1, total commands).
using FitProgress = std::function<void(std::size_t, std::size_t)>;

// Two or fewer points are collinear; a closed run (first == last within 1e-9)
// is when every point is closer than `tolerance` to the first.
bool are_points_collinear_3d(const std::vector<Point3>& points, double tolerance = 1e-6);
// Circumcircle in XY; none when the points are (nearly) collinear. The radius
// is measured from p1.
std::optional<CircleThrough> fit_circle_to_3_points(Point p1, Point p2, Point p3);
// Algebraic least-squares circle; none for fewer than 3 points, points that
// lie within 0.01 of their chord (or of the first point for a closed run), or
// a singular system.
std::optional<CircleFit> fit_circle_to_points_3d(const std::vector<Point3>& points);
// The point of the perpendicular bisector of p1-p2 nearest to `centre`.
Point project_circle_center_to_bisector(Point p1, Point p2, Point centre);
// Total turning angle (>= 0) of the points about `centre`.
double angular_traversal(const std::vector<Point3>& points, Point centre);
// Largest distance of the points strictly between start and end from the
// chord line (from points[start] when the chord is shorter than 1e-6), and
// where it occurs; (0, start) without inner points. Throws std::out_of_range
// when either index is not a valid index.
LineDeviation get_polyline_line_deviation(const std::vector<Point3>& points, std::size_t start, std::size_t end);
// Largest radial or sagitta deviation of the chain from the circle; 0 for
// fewer than 2 points.
double get_polyline_arc_deviation(const std::vector<Point3>& points, Point centre, double radius);

// Lines and arcs within `tolerance` of points[start..end]; empty when
// start >= end. Throws std::out_of_range when start < end and end is not a
// valid index, lib::ValueError when tolerance is not positive and finite.
std::vector<Command> fit_points_recursive(const std::vector<Point3>& points, std::size_t start, std::size_t end,
                                          double tolerance);

// Every run of straight pieces (with arcs / Béziers flattened when their flag
// is false) simplified and refitted; Moves and the kept curves pass through.
// `on_progress` is called after every command that is not a Move. Throws
// lib::ValueError when tolerance is not positive and finite.
std::vector<Command> fit_curves(const std::vector<Command>& commands, double tolerance, bool beziers, bool arcs,
                                const FitProgress& on_progress = {});

}  // namespace tolvik::geo::algo
