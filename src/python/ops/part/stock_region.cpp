// tolvik.ops.part.StockRegion: a boundary polygon with island polygons.
#include <nanobind/stl/string.h>

#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/sequence.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py::ops_part {

// Binds StockRegion to Python and gives the part bindings two ways to exchange one: to_region
// hands out a reference to the value inside a Python object, while new_stock_region wraps a copy
// in a new object. Construction converts Python points to C++ polygons, and the properties convert
// them back into fresh lists, so editing a returned list leaves the region unchanged.
const StockRegion& to_region(const char* name, nb::handle obj) {
  return arg(
      name,
      [](nb::handle h) -> const StockRegion& {
        if (!nb::isinstance<StockRegion>(h)) raise_type_error(not_instance_message(h, "StockRegion"));
        return ready_cast<const StockRegion>(h);
      },
      obj);
}

// Copies first and moves that copy into the Python object, so the caller's region stays intact and
// need not outlive the result.
nb::object new_stock_region(const StockRegion& region) { return nb::cast(StockRegion(region), nb::rv_policy::move); }

void bind_stock_region(Module& pkg) {
  nb::class_<StockRegion>(pkg, "StockRegion",
                          "The part of a face to machine: a boundary polygon and island polygons that stay\n"
                          "uncut. Rings are stored as given: not closed, re-oriented or validated.")
      .def(
          "__init__",
          [](StockRegion* self, nb::handle boundary, nb::handle islands) {
            geo::Polygon b = arg("boundary", to_exact_point_list, boundary);
            geo::Polygons i;
            if (!islands.is_none()) i = arg("islands", to_exact_polygon_list, islands);
            // self is raw storage, so the value is built in place. Both conversions are finished
            // by now, so a bad argument throws before anything is constructed.
            new (self) StockRegion{std::move(b), std::move(i)};
          },
          nb::arg("boundary").none(), nb::arg("islands").none() = nb::none(),
          nb::sig("def __init__(self, boundary, islands=None)"),
          "A stock region.\n\n:param boundary: Polygon of (x, y) tuples.\n"
          ":param islands: Polygon list; None means [].")
      .def_prop_ro(
          "boundary", [](const StockRegion& s) { return to_py(s.boundary); },
          "The boundary as a list of (x, y) float tuples (a copy).")
      .def_prop_ro(
          "islands", [](const StockRegion& s) { return to_py(s.islands); },
          "The islands as lists of (x, y) float tuples (a copy).")
      .def("__repr__", [](const StockRegion& s) {
        return "StockRegion(boundary_len=" + std::to_string(s.boundary.size()) +
               ", islands=" + std::to_string(s.islands.size()) + ")";
      });
  added_class(pkg, "StockRegion");
}

}  // namespace tolvik::py::ops_part
