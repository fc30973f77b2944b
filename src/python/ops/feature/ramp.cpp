// tolvik.ops.feature.ramp: ramp entry carriers.
#include "ops/feature/ramp.hpp"

#include <nanobind/nanobind.h>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/feature/feature.hpp"

namespace tolvik::py::feature {

void register_ramp(Module& pkg) {
  Module m = new_module("ramp", "Ramp carrier finder for adaptive clearing entry.");
  def(
      m, "find_ramp_carrier",
      [](nb::handle boundary, nb::handle islands, nb::handle tool_radius, nb::handle max_ramp_angle_deg) -> nb::object {
        // The polygons are converted into C++ values before the search, so the finder itself works
        // without touching the Python arguments.
        const geo::Polygon ring = arg("boundary", to_tuple_point2d_seq, boundary);
        const geo::Polygons holes = arg("islands", to_optional_polygons, islands);
        const double r = arg("tool_radius", to_float, tool_radius);
        // The angle is handed on in the unit the caller gave, with no conversion here; the default
        // is 45.0.
        const double angle = arg("max_ramp_angle_deg", to_float, max_ramp_angle_deg);
        const auto seg = ops::feature::ramp::find_ramp_carrier(ring, holes, r, angle);
        // No carrier is reported as None and not as an exception. Otherwise the caller gets a pair
        // of points, in the order the core returned them.
        if (!seg) return nb::none();
        return nb::make_tuple(to_py(seg->first), to_py(seg->second));
      },
      nb::arg("boundary").none(), nb::arg("islands").none() = nb::none(), nb::arg("tool_radius").none() = 3.0,
      nb::arg("max_ramp_angle_deg").none() = 45.0,
      nb::sig("def find_ramp_carrier(boundary, islands=None, tool_radius=3.0, max_ramp_angle_deg=45.0)"));
  add_submodule(pkg, m);
  enter_sys_modules("tolvik.ops.feature.ramp", m);
}

}  // namespace tolvik::py::feature
