// tolvik.geo.algo.narrow: converts arguments, calls the core narrow-passage
// detection and converts its result.
#include "geo/algo/narrow.hpp"

#include <nanobind/nanobind.h>

#include <string>
#include <variant>
#include <vector>

#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

// Binds narrow-passage detection for a polygon with optional holes. The call converts the
// arguments, refuses a ring with fewer than three points, runs the core search, then returns its
// polygons or raises its message. This helper makes None and an empty sequence mean the same
// thing: no holes.
geo::Polygons to_holes(nb::handle obj) {
  geo::Polygons holes;
  if (obj.is_none()) return holes;
  return sequence_of<geo::Polygon>(obj, to_tuple_point2d_seq);
}

}  // namespace

void register_geo_algo_narrow(Module& algo) {
  Module m = new_module("narrow", "Narrow-passage detection via per-edge distance evaluation.");

  def(
      m, "find_narrow_passages",
      [](nb::handle polygon, nb::handle holes, nb::handle max_width) -> nb::object {
        // All three arguments are converted before the vertex count is tested, so a badly typed
        // hole is reported ahead of a two-point polygon.
        const geo::Polygon ring = arg("polygon", to_tuple_point2d_seq, polygon);
        const geo::Polygons hole_rings = arg("holes", to_holes, holes);
        const double w = arg("max_width", to_float, max_width);
        // The refusals are the caller's polygon or width, as for analyze_pocket.
        if (ring.size() < 3) throw lib::TolvikError::invalid_polygon(ring.size());
        auto result = geo::algo::narrow::find_narrow_passages(ring, hole_rings, w);
        // The string alternative carries the reason for a refusal and becomes a ValueError; the
        // error must be set before python_error is constructed, since that captures it.
        if (const auto* msg = std::get_if<std::string>(&result)) {
          PyErr_SetString(PyExc_ValueError, msg->c_str());
          throw nb::python_error();
        }
        return to_py(std::get<geo::Polygons>(result));
      },
      nb::arg("polygon").none(), nb::arg("holes").none() = nb::none(), nb::arg("max_width").none() = 10.0,
      nb::sig("def find_narrow_passages(polygon, holes=None, max_width=10.0)"));

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.narrow", m);
}

}  // namespace tolvik::py
