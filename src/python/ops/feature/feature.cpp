// tolvik.ops.feature: the pocket-feature package, its submodules in order,
// and the wide-region module built here.
#include "python/ops/feature/feature.hpp"

#include <nanobind/nanobind.h>

#include "ops/feature/region.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"

namespace tolvik::py {

namespace feature {

// Used as the converter for the optional islands and holes arguments, so None never reaches the
// sequence converter and the finders receive an empty list instead.
geo::Polygons to_optional_polygons(nb::handle obj) {
  return obj.is_none() ? geo::Polygons{} : to_tuple_point2d_seq_seq(obj);
}

namespace {

void register_region(Module& pkg) {
  Module m = new_module("region", "Wide-region detection for adaptive clearing.");
  // The .none() marks let a None past nanobind's own argument check, so that it reaches the
  // converter of that argument, which decides what None means.
  def(
      m, "find_regions",
      [](nb::handle boundary, nb::handle islands, nb::handle tool_radius, nb::handle tolerance) {
        const geo::Polygon ring = arg("boundary", to_tuple_point2d_seq, boundary);
        const geo::Polygons holes = arg("islands", to_optional_polygons, islands);
        const double r = arg("tool_radius", to_float, tool_radius);
        const double tol = arg("tolerance", to_float, tolerance);
        nb::list out;
        // Each region becomes a plain tuple (polygon, area, entry point, r_max) in the order the
        // core returns them. Python callers unpack by position, so reordering the fields breaks
        // them. No regions gives an empty list.
        for (const auto& reg : ops::feature::region::find_regions(ring, holes, r, tol))
          out.append(nb::make_tuple(to_py(reg.polygon), reg.area, to_py(reg.entry_pt), reg.r_max));
        return out;
      },
      nb::arg("boundary").none(), nb::arg("islands").none() = nb::none(), nb::arg("tool_radius").none() = 3.0,
      nb::arg("tolerance").none() = 0.5,
      nb::sig("def find_regions(boundary, islands=None, tool_radius=3.0, tolerance=0.5)"));
  add_submodule(pkg, m);
  enter_sys_modules("tolvik.ops.feature.region", m);
}

}  // namespace

}  // namespace feature

// Each register call attaches its finished submodule to m, and m joins ops only after all five are
// in place.
void register_ops_feature(Module& ops) {
  Module m = new_module("feature", "Feature detection for machining analysis.");
  feature::register_narrow(m);
  feature::register_near(m);
  feature::register_ramp(m);
  feature::register_region(m);
  feature::register_slot_path(m);
  add_submodule(ops, m);
  enter_sys_modules("tolvik.ops.feature", m);
}

}  // namespace tolvik::py
