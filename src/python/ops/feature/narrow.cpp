// tolvik.ops.feature.narrow: classified narrow passages of a pocket.
#include "ops/feature/narrow.hpp"

#include <nanobind/nanobind.h>

#include <string>
#include <variant>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/feature/feature.hpp"

namespace tolvik::py::feature {

namespace {

namespace core_narrow = ops::feature::narrow;

// These strings are what Python callers compare against, so changing one changes the interface.
// The switch has no default, which lets a compiler that checks enum switches point out an
// enumerator without a case.
const char* class_text(core_narrow::NarrowClass c) {
  switch (c) {
    case core_narrow::NarrowClass::Narrow:
      return "narrow";
    case core_narrow::NarrowClass::Slot:
      return "slot";
    case core_narrow::NarrowClass::Unreachable:
      return "unreachable";
  }
  // Reached only when c holds a value outside the three enumerators; the function must still
  // return a string.
  return "unreachable";
}

}  // namespace

void register_narrow(Module& pkg) {
  Module m = new_module("narrow", "Narrow-passage classification for machining analysis.");
  def(
      m, "analyze_pocket",
      [](nb::handle polygon, nb::handle holes, nb::handle tool_radius, nb::handle tolerance,
         nb::handle min_slot_width) -> nb::object {
        const geo::Polygon ring = arg("polygon", to_tuple_point2d_seq, polygon);
        const geo::Polygons hole_rings = arg("holes", to_optional_polygons, holes);
        core_narrow::AnalyzePocketParams params;
        params.tool_radius = arg("tool_radius", to_float, tool_radius);
        params.tolerance = arg("tolerance", to_float, tolerance);
        // None and an explicit 0.0 reach the analysis as the same value, so it cannot tell them
        // apart.
        params.min_slot_width = min_slot_width.is_none() ? 0.0 : arg("min_slot_width", to_float, min_slot_width);
        // Too few vertices is the caller's polygon, and a tool without a usable
        // radius the caller's number, not a failed analysis: each names what to change.
        if (ring.size() < 3) throw lib::TolvikError::invalid_polygon(ring.size());
        // The value checks come after all conversions, so an argument of the wrong type is
        // reported before a short polygon or a bad radius. The polygon is checked first: two
        // vertices together with a radius of 0 raise the polygon error.
        lib::require_positive(params.tool_radius, "tool_radius");
        geo::shape::polygon::require_grid_length(params.tool_radius, "tool_radius");
        // The result is a variant: a string is the message of a failed analysis, otherwise it
        // holds the list of regions.
        auto result = core_narrow::analyze_pocket(ring, hole_rings, params);
        if (const auto* msg = std::get_if<std::string>(&result)) {
          PyErr_SetString(PyExc_RuntimeError, msg->c_str());
          // python_error takes over the Python error that is currently set, so PyErr_SetString has
          // to come first.
          throw nb::python_error();
        }
        nb::list out;
        // The string alternative has been ruled out above, so this std::get cannot throw for a
        // result that holds a value. Order is kept, and a region without entry edges gets an empty
        // list rather than None.
        for (const auto& r : std::get<std::vector<core_narrow::NarrowRegion>>(result)) {
          nb::list edges;
          for (std::size_t i : r.entry_edge_indices) edges.append(i);
          out.append(nb::make_tuple(to_py(r.polygon), class_text(r.narrow_class), r.min_width, edges));
        }
        return out;
      },
      nb::arg("polygon").none(), nb::arg("holes").none() = nb::none(), nb::arg("tool_radius").none() = 3.0,
      nb::arg("tolerance").none() = 0.5, nb::arg("min_slot_width").none() = nb::none(),
      nb::sig("def analyze_pocket(polygon, holes=None, tool_radius=3.0, tolerance=0.5, min_slot_width=None)"));
  add_submodule(pkg, m);
  enter_sys_modules("tolvik.ops.feature.narrow", m);
}

}  // namespace tolvik::py::feature
