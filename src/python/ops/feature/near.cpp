// tolvik.ops.feature.near: plunge points inside cleared material.
#include "ops/feature/near.hpp"

#include <nanobind/nanobind.h>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/feature/feature.hpp"

namespace tolvik::py::feature {

void register_near(Module& pkg) {
  Module m = new_module("near", "Plunge-point finder for adaptive clearing entry.");
  def(
      m, "find_plunge_point",
      [](nb::handle near, nb::handle cleared_polygons, nb::handle boundary, nb::handle islands, nb::handle tool_radius,
         nb::handle search_radius) -> nb::object {
        // Arguments are converted in signature order, so when several are wrong the first one is
        // reported. Only islands may be None with a defined meaning here; it becomes an empty
        // list.
        const geo::Point p = arg("near", to_tuple_point2d, near);
        const geo::Polygons cleared = arg("cleared_polygons", to_tuple_point2d_seq_seq, cleared_polygons);
        const geo::Polygon ring = arg("boundary", to_tuple_point2d_seq, boundary);
        const geo::Polygons holes = arg("islands", to_optional_polygons, islands);
        const double r = arg("tool_radius", to_float, tool_radius);
        const double search = arg("search_radius", to_float, search_radius);
        // The core takes its arguments in another order than Python does: the cleared polygons
        // lead and the near point comes fourth. Keep the two orders apart when adding a parameter.
        const auto found = ops::feature::near::find_plunge_point(cleared, ring, holes, p, r, search);
        // Finding no point is an ordinary outcome, returned as None rather than raised, so callers
        // must test for it. The test also has to precede the dereference below.
        if (!found) return nb::none();
        return to_py(*found);
      },
      nb::arg("near").none(), nb::arg("cleared_polygons").none(), nb::arg("boundary").none(),
      nb::arg("islands").none() = nb::none(), nb::arg("tool_radius").none() = 3.0,
      nb::arg("search_radius").none() = 10.0,
      nb::sig("def find_plunge_point(near, cleared_polygons, boundary, islands=None, tool_radius=3.0, "
              "search_radius=10.0)"));
  add_submodule(pkg, m);
  enter_sys_modules("tolvik.ops.feature.near", m);
}

}  // namespace tolvik::py::feature
