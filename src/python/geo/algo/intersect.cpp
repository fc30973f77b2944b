// tolvik.geo.algo.intersect: ray queries on segments and polygon boundaries.
#include "geo/algo/intersect.hpp"

#include <nanobind/nanobind.h>

#include <optional>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace algo = geo::algo;

namespace {

// Binds two ray queries, one against a single segment and one against a polygon boundary. Both
// convert their points to core types, call the core function and pass its optional point through
// this shared helper. A miss therefore becomes None in both cases rather than an exception, and a
// hit becomes a Python point.
nb::object opt_point(const std::optional<geo::Point>& p) {
  if (!p) return nb::none();
  return to_py(*p);
}

}  // namespace

// The parameter is called algo_module to keep it apart from algo, the alias the lambdas use for
// the core namespace.
void register_geo_algo_intersect(Module& algo_module) {
  Module m = new_module("intersect",
                        "Geometry intersection utilities.\n\n"
                        "Low-level intersection primitives for ray-segment and segment-segment tests,\n"
                        "plus higher-level self-intersection and cross-intersection checks on\n"
                        "geometry command arrays.");

  def(
      m, "get_ray_line_intersection",
      [](nb::handle origin, nb::handle direction, nb::handle a, nb::handle b) {
        // A ray extends one way only. From (0, 0) along (2, 0) it meets the segment (5, -1) to (5,
        // 1) at (5, 0), but a segment at x = -5 lies behind the origin and gives None.
        return opt_point(algo::get_ray_line_intersection(
            arg("origin", to_tuple_point2d, origin), arg("direction", to_tuple_point2d, direction),
            arg("a", to_tuple_point2d, a), arg("b", to_tuple_point2d, b)));
      },
      nb::arg("origin").none(), nb::arg("direction").none(), nb::arg("a").none(), nb::arg("b").none(),
      nb::sig("def get_ray_line_intersection(origin, direction, a, b)"),
      "First hit of a ray on the segment a-b.\n\n"
      ":param origin: Ray origin (x, y).\n"
      ":param direction: Ray direction (dx, dy), any length.\n"
      ":param a: First end of the segment (x, y).\n"
      ":param b: Second end of the segment (x, y).\n"
      ":returns: The hit (x, y), or None when the ray misses, is parallel or starts on the segment.\n"
      ":complexity: O(1)");

  def(
      m, "get_ray_polygon_intersection",
      [](nb::handle origin, nb::handle direction, nb::handle polygon) {
        // Origin and direction are converted in their own statements, so a bad origin is reported
        // before a bad direction, and either before a bad polygon.
        const geo::Point o = arg("origin", to_tuple_point2d, origin);
        const geo::Point d = arg("direction", to_tuple_point2d, direction);
        // The vertex list need not repeat its first point. For the square (0, 0), (10, 0), (10,
        // 10), (0, 10), a ray from (5, 5) along (-1, 0) hits the closing edge at (0, 5).
        return opt_point(algo::get_ray_polygon_intersection(o, d, arg("polygon", to_tuple_point2d_seq, polygon)));
      },
      nb::arg("origin").none(), nb::arg("direction").none(), nb::arg("polygon").none(),
      nb::sig("def get_ray_polygon_intersection(origin, direction, polygon)"),
      "Nearest hit of a ray on a polygon's boundary, closing edge included.\n\n"
      ":param origin: Ray origin (x, y).\n"
      ":param direction: Ray direction (dx, dy), any length.\n"
      ":param polygon: List of (x, y) vertices.\n"
      ":returns: The nearest hit (x, y), or None.\n"
      ":complexity: O(n)");

  add_submodule(algo_module, m);
  enter_sys_modules("tolvik.geo.algo.intersect", m);
}

}  // namespace tolvik::py
