// tolvik.geo.algo.fitting: line/arc fitting of point lists, its measures,
// flattening of geometry and arcs between points.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "geo/algo/arc_convert.hpp"
#include "geo/algo/fitting.hpp"
#include "geo/algo/linearize.hpp"
#include "geo/geometry.hpp"
#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

// Wraps bare commands in a Geometry for both fitting functions. The other fields, last_move_to
// among them, keep their defaults, as the commands contain no Move to take a position from.
geo::Geometry fitted(std::vector<geo::Command> commands) {
  geo::Geometry g;
  // The vector arrives by value and is moved on, so a temporary result is not copied.
  g.commands = std::move(commands);
  return g;
}

}  // namespace

void register_geo_algo_fitting(Module& algo) {
  Module m = new_module("fitting",
                        "Curve and primitive fitting algorithms.\n\n"
                        "Provides functions for fitting arcs, lines, circles, and beziers to\n"
                        "point sequences. Includes recursive fitting with primitives, polyline\n"
                        "linearization, and evaluating fitting quality (line and arc deviation).");

  def(
      m, "are_points_collinear_3d",
      [](nb::handle points, double tolerance) {
        // Points with two or three coordinates may be given; the conversion turns them into 3D
        // points, so the algorithm sees one type.
        const auto pts = arg("points", to_point3d_seq, points);
        return geo::algo::are_points_collinear_3d(pts, tolerance);
      },
      nb::arg("points"), nb::arg("tolerance") = 1e-6, nb::sig("def are_points_collinear_3d(points, tolerance=1e-6)"),
      "Check if three or more points are collinear within tolerance.\n\n"
      "Measured in XY from the line through the first and last points; when\n"
      "those coincide, from the first point.\n\n"
      ":param points: Sequence of (x, y) or (x, y, z) points.\n"
      ":param tolerance: Largest distance from the line.\n"
      ":returns: True when collinear (always for two or fewer points).\n"
      ":complexity: O(n)");

  // The return type is spelled out because the lambda returns either None or a tuple, and C++
  // cannot deduce one type from two different ones.
  def(
      m, "fit_circle_to_3_points",
      [](nb::handle p1, nb::handle p2, nb::handle p3) -> nb::object {
        const geo::Point3 a = arg("p1", to_point3d, p1);
        const geo::Point3 b = arg("p2", to_point3d, p2);
        const geo::Point3 c = arg("p3", to_point3d, p3);
        // Only x and y enter the fit. The points (0, 0, 1), (2, 0, 5) and (1, 1, 9) give centre
        // (1, 0) and radius 1, whatever their heights.
        const auto circle = geo::algo::fit_circle_to_3_points(a.xy(), b.xy(), c.xy());
        if (!circle) return nb::none();
        return nb::make_tuple(to_py(circle->centre), circle->radius);
      },
      nb::arg("p1"), nb::arg("p2"), nb::arg("p3"), nb::sig("def fit_circle_to_3_points(p1, p2, p3)"),
      "Fit a circle to three points.\n\n"
      ":param p1: First point (x, y) or (x, y, z); the radius is measured from it.\n"
      ":param p2: Second point.\n"
      ":param p3: Third point.\n"
      ":returns: ((x, y), radius), or None when the points are collinear.\n"
      ":complexity: O(1)");

  def(
      m, "fit_circle_to_points_3d",
      [](nb::handle points) -> nb::object {
        const auto pts = arg("points", to_point3d_seq, points);
        const auto fit = geo::algo::fit_circle_to_points_3d(pts);
        // The cases without a circle all end in the same None, so the caller cannot tell too few
        // points from nearly straight ones.
        if (!fit) return nb::none();
        // The tuple has three parts, one more than that of fit_circle_to_3_points, because a fit
        // to many points can leave an error.
        return nb::make_tuple(to_py(fit->centre), fit->radius, fit->error);
      },
      nb::arg("points"), nb::sig("def fit_circle_to_points_3d(points)"),
      "Fit a circle to a set of points.\n\n"
      "Algebraic least squares in XY. None for fewer than three points, for\n"
      "points within 0.01 of their chord (or of the first point when the run\n"
      "is closed) and for a singular system.\n\n"
      ":param points: Sequence of (x, y) or (x, y, z) points.\n"
      ":returns: ((x, y), radius, max_error), or None.\n"
      ":complexity: O(n)");

  def(
      m, "project_circle_center_to_bisector",
      [](nb::handle p1, nb::handle p2, nb::handle center) {
        const geo::Point3 a = arg("p1", to_point3d, p1);
        const geo::Point3 b = arg("p2", to_point3d, p2);
        // center is read as a plain pair, while p1 and p2 may carry a z that is dropped below. For
        // p1 (0, 0), p2 (4, 0) and center (3, 5) the bisector is x = 2, so the result is (2, 5).
        const auto [cx, cy] = arg("center", to_pair, center);
        return to_py(geo::algo::project_circle_center_to_bisector(a.xy(), b.xy(), {cx, cy}));
      },
      nb::arg("p1"), nb::arg("p2"), nb::arg("center"),
      nb::sig("def project_circle_center_to_bisector(p1, p2, center)"),
      "Project a circle center onto the perpendicular bisector of two points.\n\n"
      ":param p1: First point (x, y) or (x, y, z).\n"
      ":param p2: Second point.\n"
      ":param center: Circle center (x, y).\n"
      ":returns: The nearest point (x, y) of the bisector; center unchanged when p1 and p2 coincide.\n"
      ":complexity: O(1)");

  def(
      m, "flatten_to_points_3d",
      [](const geo::Geometry& geometry, double tolerance) {
        // The check stands before the flattening, so a zero, negative, infinite or NaN tolerance
        // raises ValueError before any curve is divided.
        lib::require_positive(tolerance, "tolerance");
        return to_py(geo::algo::flatten_to_points_3d(geometry.commands, tolerance));
      },
      nb::arg("geometry"), nb::arg("tolerance"), nb::sig("def flatten_to_points_3d(geometry, tolerance)"),
      "Flatten curves into linear segments.\n\n"
      ":param geometry: Geometry to flatten.\n"
      ":param tolerance: Flattening tolerance.\n"
      ":returns: List of flattened point segments.\n"
      ":raises ValueError: tolerance not positive and finite\n"
      ":complexity: O(commands + points); at most 1000000 points per curve command");

  def(
      m, "linearize_geometry",
      [](const geo::Geometry& geometry, double tolerance) {
        lib::require_positive(tolerance, "tolerance");
        // The result is a new Geometry and the argument is const, so the caller's object stays as
        // it was.
        geo::Geometry out;
        out.commands = geo::algo::linearize_geometry(geometry.commands, tolerance);
        // Only the commands are recomputed; these two fields are carried over by hand. A field
        // added to Geometry would keep its default here until it is copied as well.
        out.last_move_to = geometry.last_move_to;
        out.uniform_scalable = geometry.uniform_scalable;
        return out;
      },
      nb::arg("geometry"), nb::arg("tolerance"), nb::sig("def linearize_geometry(geometry, tolerance)"),
      "Linearize geometry data into line segments.\n\n"
      ":param geometry: Geometry to linearize.\n"
      ":param tolerance: Linearization tolerance.\n"
      ":returns: Linearized Geometry.\n"
      ":raises ValueError: tolerance not positive and finite\n"
      ":complexity: O(points log points) per subpath; at most 1000000 points per curve command");

  // The indices are unsigned, so a negative one is refused with a TypeError before the lambda
  // runs; -1 does not mean the last point as it does in Python. end_idx is inclusive.
  def(
      m, "fit_points_recursive",
      [](nb::handle points, double tolerance, std::size_t start_idx, std::size_t end_idx) {
        // The points are converted before the tolerance is checked, so when both are bad the error
        // concerns the points.
        const auto pts = arg("points", to_point3d_seq, points);
        lib::require_positive(tolerance, "tolerance");
        // The argument order changes here: Python passes the tolerance before the indices, the
        // algorithm takes it after them. All are numbers, so a mix-up would still compile.
        return fitted(geo::algo::fit_points_recursive(pts, start_idx, end_idx, tolerance));
      },
      nb::arg("points"), nb::arg("tolerance"), nb::arg("start_idx"), nb::arg("end_idx"),
      nb::sig("def fit_points_recursive(points, tolerance, start_idx, end_idx)"),
      "Recursively fit points with line and arc primitives.\n\n"
      "A line when every point lies within tolerance of the chord, else an arc\n"
      "when one fits, else the span is split and both halves are fitted.\n\n"
      ":param points: Sequence of (x, y) or (x, y, z) points.\n"
      ":param tolerance: Largest deviation allowed.\n"
      ":param start_idx: Index of the first point of the span.\n"
      ":param end_idx: Index of the last point of the span.\n"
      ":returns: Geometry of Line and Arc commands (no Move); empty when start_idx >= end_idx.\n"
      ":raises ValueError: tolerance not positive and finite\n"
      ":raises IndexError: end_idx beyond the points\n"
      ":complexity: O(n^2) worst case");

  def(
      m, "fit_points_with_primitives",
      [](nb::handle points, double tolerance) {
        const auto pts = arg("points", to_point3d_seq, points);
        lib::require_positive(tolerance, "tolerance");
        // The size is unsigned, so for an empty list size() - 1 would wrap round to a huge index.
        // A single point has no segment to fit and also ends here, after the tolerance has been
        // checked.
        if (pts.size() < 2) return geo::Geometry{};
        // Covers the whole list, with the last index inclusive: five points are fitted as the span
        // 0 to 4.
        return fitted(geo::algo::fit_points_recursive(pts, 0, pts.size() - 1, tolerance));
      },
      nb::arg("points"), nb::arg("tolerance"), nb::sig("def fit_points_with_primitives(points, tolerance)"),
      "Fit a polyline of points with arc and line primitives.\n\n"
      "The result has no Move: it starts with the first fitted command.\n\n"
      ":param points: Sequence of (x, y) or (x, y, z) points.\n"
      ":param tolerance: Largest deviation allowed.\n"
      ":returns: Geometry of Line and Arc commands; empty for fewer than two points.\n"
      ":raises ValueError: tolerance not positive and finite\n"
      ":complexity: O(n^2) worst case");

  def(
      m, "get_polyline_line_deviation",
      [](nb::handle points, std::size_t start, std::size_t end) {
        const auto pts = arg("points", to_point3d_seq, points);
        // start and end are the ends of the chord, and only the points between them are measured.
        // With start 1 and end 3, point 2 is the one that counts.
        const auto dev = geo::algo::get_polyline_line_deviation(pts, start, end);
        return nb::make_tuple(dev.deviation, dev.index);
      },
      nb::arg("points"), nb::arg("start"), nb::arg("end"),
      nb::sig("def get_polyline_line_deviation(points, start, end)"),
      "Get the maximum line deviation for a segment of a polyline.\n\n"
      ":param points: Sequence of (x, y) or (x, y, z) points.\n"
      ":param start: Index of the first point of the span.\n"
      ":param end: Index of the last point of the span.\n"
      ":returns: (max_deviation, index_of_max) over the inner points; (0.0, start) without any.\n"
      ":raises IndexError: start or end beyond the points\n"
      ":complexity: O(end - start)");

  def(
      m, "get_polyline_arc_deviation",
      [](nb::handle points, nb::handle center, double radius) {
        const auto pts = arg("points", to_point3d_seq, points);
        const auto [cx, cy] = arg("center", to_pair, center);
        // A point on the circle can still lead to a deviation because of the chords. With centre
        // (0, 0) and radius 5, the points (5, 0) and (0, 5) have no radial error, but their chord
        // passes 3.54 from the centre, so the result is about 1.46.
        return geo::algo::get_polyline_arc_deviation(pts, {cx, cy}, radius);
      },
      nb::arg("points"), nb::arg("center"), nb::arg("radius"),
      nb::sig("def get_polyline_arc_deviation(points, center, radius)"),
      "Get the maximum arc deviation for a set of points.\n\n"
      "The larger of each point's radial error and how far the circle bulges\n"
      "beyond each chord.\n\n"
      ":param points: Sequence of (x, y) or (x, y, z) points.\n"
      ":param center: Circle center (x, y).\n"
      ":param radius: Circle radius.\n"
      ":returns: The largest deviation; 0.0 for fewer than two points.\n"
      ":complexity: O(n)");

  def(
      m, "generate_arc_between_two_points",
      [](nb::handle p0, nb::handle p1, double offset, double min_radius, double z, double resolution) -> nb::object {
        // The end points are read as 2D here, since the height of the output comes from the
        // separate z argument.
        const geo::Point a = arg("p0", to_point2d, p0);
        const geo::Point b = arg("p1", to_point2d, p1);
        // Resolution is the divisor in the number of points, so it has to be positive and finite
        // before the arc is built.
        lib::require_positive(resolution, "resolution");
        // The offset sets the radius. Between (0, 0) and (4, 0) an offset of 2 gives a half circle
        // of radius 2, so a min_radius of 3 yields None.
        auto pts = geo::algo::arc_between_two_points(a, b, offset, min_radius, z, resolution);
        if (!pts) return nb::none();
        // The list leaves out p0, so it can be appended to a path that already ends there without
        // doubling the point.
        return to_py(*pts);
      },
      nb::arg("p0"), nb::arg("p1"), nb::arg("offset"), nb::arg("min_radius"), nb::arg("z"), nb::arg("resolution"),
      nb::sig("def generate_arc_between_two_points(p0, p1, offset, min_radius, z, resolution)"),
      "Fit a circular arc through two points with a perpendicular offset.\n\n"
      "Uses a third point offset perpendicularly from the chord midpoint to\n"
      "define the arc shape.  Returns a linearized arc polyline, or None if\n"
      "the radius would be below min_radius or the geometry is degenerate.\n\n"
      ":param p0: Start point (x, y).\n"
      ":param p1: End point (x, y).\n"
      ":param offset: Perpendicular offset from the chord midpoint.\n"
      ":param min_radius: Minimum allowed arc radius.\n"
      ":param z: Z-coordinate for all output points.\n"
      ":param resolution: Arc linearization resolution.\n"
      ":returns: List of (x, y, z) after p0 up to p1, or None.\n"
      ":raises ValueError: resolution not positive and finite\n"
      ":complexity: O(arc length / resolution), at most 1000000 points");

  def(
      m, "generate_linking_arc",
      [](nb::handle start, nb::handle end, double min_radius, double z) {
        // The points are read as 3D, yet their own heights do not reach the output, which lies at
        // the z argument throughout.
        const geo::Point3 a = arg("start", to_point3d, start);
        const geo::Point3 b = arg("end", to_point3d, end);
        // No None case is needed here, unlike in generate_arc_between_two_points: where no arc
        // fits the result is a straight run of points, and an empty list stands for coinciding
        // points or a min_radius near zero.
        return to_py(geo::algo::generate_linking_arc(a, b, min_radius, z));
      },
      nb::arg("start"), nb::arg("end"), nb::arg("min_radius"), nb::arg("z"),
      nb::sig("def generate_linking_arc(start, end, min_radius, z)"),
      "Generate a smooth linking arc between two points.\n\n"
      "Uses generate_arc_between_two_points internally with an offset derived from\n"
      "min_radius.  Falls back to a straight-line interpolation if no valid\n"
      "arc can be fit.\n\n"
      ":param start: Start point (x, y, z).\n"
      ":param end: End point (x, y, z).\n"
      ":param min_radius: Minimum allowed arc radius.\n"
      ":param z: Z-coordinate for all output points (overrides start.z / end.z).\n"
      ":returns: List of (x, y, z) after start up to end; empty when min_radius < 1e-12 or the points coincide.\n"
      ":complexity: O(distance / min_radius), at most 1000000 points");

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.fitting", m);
}

}  // namespace tolvik::py
