// tolvik.geo.algo.overcut: closed contours extended past their start point.
#include <nanobind/nanobind.h>

#include "geo/algo/overcut.hpp"
#include "geo/geometry.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Publishes the overcut operation as a Python submodule. Unlike bindings that convert raw handles,
// it takes a bound Geometry and a double directly, so nanobind checks both arguments before the
// core call.
void register_geo_algo_overcut(Module& algo) {
  Module m = new_module("overcut",
                        "Overcut operations for closed contours.\n\n"
                        "Extends closed contours past their start point to ensure complete cuts\n"
                        "through the material, particularly in cutting applications where the\n"
                        "tool may not fully penetrate at the start and end point.");

  // The Geometry class must be bound by the time this is called, or nanobind cannot match the
  // first argument. The lambda's return type is deduced without a reference, so the result is
  // handed over by value and not as an alias of the input.
  def(
      m, "apply_overcut",
      [](const geo::Geometry& geometry, double overcut) { return geo::algo::apply_overcut(geometry, overcut); },
      nb::arg("geometry"), nb::arg("overcut"), nb::sig("def apply_overcut(geometry, overcut)"),
      "Extend a closed contour past its start point.\n\n"
      "The tool slows down at corners and may not cut through completely where\n"
      "the contour starts and ends; the path is extended by the overcut distance\n"
      "past the start point to ensure a clean cut.\n\n"
      "A geometry that is not closed or is empty, or an overcut of 0 or less,\n"
      "gives the geometry back unchanged.\n\n"
      ":param geometry: The input geometry (must be closed).\n"
      ":param overcut: Distance to extend past the start point.\n"
      ":returns: A new geometry with the overcut applied.\n"
      ":complexity: O(n) in the number of commands");

  add_submodule(algo, m);
  // Uses the full dotted name, since Python keys sys.modules by that and not by the short name
  // given above.
  enter_sys_modules("tolvik.geo.algo.overcut", m);
}

}  // namespace tolvik::py
