// tolvik.ops.feature.slot_path: the carrier polyline of a slot.
#include "ops/feature/slot_path.hpp"

#include <nanobind/nanobind.h>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/feature/feature.hpp"

namespace tolvik::py::feature {

void register_slot_path(Module& pkg) {
  Module m = new_module("slot_path", "Slot carrier finder for adaptive clearing.");
  // Unlike the other finders this one takes no islands, and the polygon, the entry edges and the
  // entry point have no defaults, so Python must pass all three.
  def(
      m, "find_slot_path",
      [](nb::handle slot_polygon, nb::handle entry_edges, nb::handle entry_point,
         nb::handle tool_radius) -> nb::object {
        const geo::Polygon ring = arg("slot_polygon", to_tuple_point2d_seq, slot_polygon);
        // The edges become unsigned indices of type std::size_t, the type in which analyze_pocket
        // receives its entry edge indices from the core.
        const std::vector<std::size_t> edges = arg("entry_edges", to_unsigned_int_seq, entry_edges);
        const geo::Point entry = arg("entry_point", to_tuple_point2d, entry_point);
        const double r = arg("tool_radius", to_float, tool_radius);
        const auto path = ops::feature::slot_path::find_slot_path(ring, edges, entry, r);
        // A slot without a path yields None, so callers must test the result before they use it as
        // a polyline.
        if (!path) return nb::none();
        return to_py(*path);
      },
      nb::arg("slot_polygon").none(), nb::arg("entry_edges").none(), nb::arg("entry_point").none(),
      nb::arg("tool_radius").none() = 3.0,
      nb::sig("def find_slot_path(slot_polygon, entry_edges, entry_point, tool_radius=3.0)"));
  add_submodule(pkg, m);
  enter_sys_modules("tolvik.ops.feature.slot_path", m);
}

}  // namespace tolvik::py::feature
