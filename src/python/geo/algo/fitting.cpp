// tolvik.geo.algo.fitting: flattening of geometry and arcs between points.
#include <nanobind/nanobind.h>

#include "geo/algo/arc_convert.hpp"
#include "geo/algo/linearize.hpp"
#include "geo/geometry.hpp"
#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

void register_geo_algo_fitting(Module& algo) {
  Module m = new_module("fitting",
                        "Curve and primitive fitting algorithms.\n\n"
                        "Provides functions for fitting arcs, lines, circles, and beziers to\n"
                        "point sequences. Includes recursive fitting with primitives, polyline\n"
                        "linearization, and evaluating fitting quality (line and arc deviation).");

  def(
      m, "flatten_to_points_3d",
      [](const geo::Geometry& geometry, double tolerance) {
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
        geo::Geometry out;
        out.commands = geo::algo::linearize_geometry(geometry.commands, tolerance);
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

  def(
      m, "generate_arc_between_two_points",
      [](nb::handle p0, nb::handle p1, double offset, double min_radius, double z, double resolution) -> nb::object {
        const geo::Point a = arg("p0", to_point2d, p0);
        const geo::Point b = arg("p1", to_point2d, p1);
        lib::require_positive(resolution, "resolution");
        auto pts = geo::algo::arc_between_two_points(a, b, offset, min_radius, z, resolution);
        if (!pts) return nb::none();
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
        const geo::Point3 a = arg("start", to_point3d, start);
        const geo::Point3 b = arg("end", to_point3d, end);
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
