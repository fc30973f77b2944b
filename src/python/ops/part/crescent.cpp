// tolvik.ops.part.crescent: the exact fresh area of one tool step.
#include "ops/part/crescent.hpp"

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/sequence.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py::ops_part {

// Publishes a single function, cut_area, in a crescent submodule of the part package. The bound
// lambda takes bare Python handles, converts them to geometry types and hands them to the core
// routine, which does the actual computation. The finished module is attached to the package and
// entered in sys.modules under its dotted name.
void register_crescent(Module& pkg) {
  Module m = new_module("crescent");
  // Marking every argument none() lets None past nanobind's own check, so it reaches the converter
  // for that parameter.
  def(
      m, "cut_area",
      [](nb::handle c1, nb::handle c2, nb::handle radius, nb::handle fragments, nb::handle valid_area) {
        // Conversions run in signature order, so of several bad arguments the first is the one
        // reported.
        const geo::Point a = arg("c1", to_tuple_point2d, c1);
        const geo::Point b = arg("c2", to_tuple_point2d, c2);
        const double r = arg("radius", to_float, radius);
        const geo::Polygons frags = arg("fragments", to_tuple_polygon_list, fragments);
        const geo::Polygons valid = arg("valid_area", to_tuple_polygon_list, valid_area);
        // The core's pair is unpacked and rebuilt as a Python tuple.
        const auto [total, left] = ops::part::crescent::cut_area(a, b, r, frags, valid);
        return nb::make_tuple(total, left);
      },
      nb::arg("c1").none(), nb::arg("c2").none(), nb::arg("radius").none(), nb::arg("fragments").none(),
      nb::arg("valid_area").none(), nb::sig("def cut_area(c1, c2, radius, fragments, valid_area)"),
      "Fresh area of one tool step: the disk at c2 outside the disk at c1, outside the\n"
      "cleared fragments and inside the valid area, computed exactly.\n\n"
      ":param c1: Previous tool centre (x, y).\n:param c2: Next tool centre (x, y).\n"
      ":param radius: Tool radius in mm.\n"
      ":param fragments: Polygon list; counter-clockwise rings are cleared, clockwise rings holes.\n"
      ":param valid_area: Polygon list; empty for no restriction, otherwise only area inside\n"
      "    every ring near the disk counts.\n"
      ":returns: (total, left) in mm^2; left is the part on the left of the step.\n"
      ":complexity: O(k * a) for k slabs and a ring edges spanning a slab");
  add_submodule(pkg, m);
  enter_sys_modules("tolvik.ops.part.crescent", m);
}

}  // namespace tolvik::py::ops_part
