// tolvik.geo.algo.simplify: Ramer-Douglas-Peucker on point lists.
#include <nanobind/nanobind.h>

#include "geo/algo/simplify.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Publishes polyline simplification for 2D and 3D points as a Python submodule. The two callables
// follow the same path: convert the points, run the core with the tolerance, and convert the kept
// points back. They differ in the point converter and the core function, which must be changed as
// a pair.
void register_geo_algo_simplify(Module& algo) {
  Module m = new_module("simplify",
                        "Polyline simplification using the Ramer-Douglas-Peucker algorithm.\n\n"
                        "Reduces the number of points in a polyline while preserving the overall\n"
                        "shape within a given tolerance.");

  // The tolerance is cast by nanobind before the body runs, so a wrong type there is reported
  // ahead of bad points.
  def(
      m, "simplify_polyline",
      [](nb::handle points, double tolerance) {
        // Works on a converted C++ copy of the points, so the caller's sequence is not modified.
        return to_py(geo::algo::simplify_polyline(arg("points", to_point2d_seq, points), tolerance));
      },
      nb::arg("points"), nb::arg("tolerance"), nb::sig("def simplify_polyline(points, tolerance)"),
      "Simplify a 2D polyline using the Ramer-Douglas-Peucker algorithm.\n\n"
      "Reduces the number of points while preserving shape within tolerance.\n\n"
      ":param points: Sequence of (x, y) points.\n"
      ":param tolerance: Simplification tolerance.\n"
      ":returns: Simplified 2D point sequence.\n"
      ":complexity: O(n^2) at worst, O(n log n) typically");

  // Kept as a separate Python function, not an overload, so the caller chooses the dimension by
  // name and nothing is inferred from the tuple length.
  def(
      m, "simplify_polyline_3d",
      [](nb::handle points, double tolerance) {
        return to_py(geo::algo::simplify_polyline_3d(arg("points", to_point3d_seq, points), tolerance));
      },
      nb::arg("points"), nb::arg("tolerance"), nb::sig("def simplify_polyline_3d(points, tolerance)"),
      "Simplify a 3D polyline using the Ramer-Douglas-Peucker algorithm.\n\n"
      "The simplification uses XY distance, but preserves Z coordinates\n"
      "of kept points.\n\n"
      ":param points: Sequence of (x, y, z) points.\n"
      ":param tolerance: Simplification tolerance.\n"
      ":returns: Simplified 3D point sequence.\n"
      ":complexity: O(n^2) at worst, O(n log n) typically");

  add_submodule(algo, m);
  // The last part of this name has to agree with the name given to new_module.
  enter_sys_modules("tolvik.geo.algo.simplify", m);
}

}  // namespace tolvik::py
