// tolvik.cnc.plan.entry: the entry moves into one region.
#include <nanobind/stl/string.h>

#include <cmath>
#include <string>
#include <vector>

#include "cnc/plan/entry.hpp"
#include "python/bind/convert.hpp"
#include "lib/error.hpp"
#include "python/bind/module.hpp"
#include "python/bind/text.hpp"
#include "python/cnc/plan/plan.hpp"

namespace tolvik::py::cnc_plan {

namespace {

// Binds the planner of entry moves into one region as a Python submodule. The function converts
// its arguments into a region and an options record, checks that the polygon, the entry point,
// r_max and the islands hold finite numbers, and returns the steps as a Python list. These checks
// follow the conversions, so an argument of the wrong type is reported before a NaN. The helpers
// build the error text that points at the offending coordinate.
std::string point_text(geo::Point p) { return "(" + python_float(p.x) + ", " + python_float(p.y) + ")"; }

// A NaN or infinite number would steer the cascade only by the accident of its comparisons.
void require_finite(const char* name, const std::vector<geo::Point>& ring, const std::string& where = "") {
  // Stops at the first bad point, counted from 0: a NaN in the second point of the first island is
  // reported "at point 1 of island 0". An empty ring passes.
  for (std::size_t i = 0; i < ring.size(); ++i)
    if (!std::isfinite(ring[i].x) || !std::isfinite(ring[i].y))
      throw lib::ValueError(std::string(name) + " coordinates must be finite, got " + point_text(ring[i]) +
                            " at point " + std::to_string(i) + where);
}

}  // namespace

void register_entry(Module& plan) {
  // The function is added to the module before the module is attached to its parent.
  Module m = new_module("entry");
  def(
      m, "plan_entry",
      [](nb::handle polygon, nb::handle entry_point, nb::handle r_max, nb::handle islands, nb::handle tool_radius,
         nb::handle step_over, nb::handle safe_z, nb::handle target_z, nb::handle plunge_pitch, nb::handle safe_margin,
         nb::handle angular_step, nb::handle min_entry_radius) {
        // Only the polygon, the entry point and r_max come from the caller; other fields of the
        // region keep their initial values.
        ops::feature::region::Region region;
        region.polygon = arg("region_polygon", to_point2d_seq, polygon);
        region.entry_pt = arg("entry_point", to_point2d, entry_point);
        region.r_max = real_arg("r_max", r_max);
        cnc::plan::EntryWorkplanOptions o;
        // With None the field keeps the value the options record starts with, as min_entry_radius
        // does below.
        if (!islands.is_none()) o.islands = arg("islands", to_point2d_seq_seq, islands);
        o.tool_radius = real_arg("tool_radius", tool_radius);
        o.step_over = real_arg("step_over", step_over);
        o.safe_z = real_arg("safe_z", safe_z);
        o.target_z = real_arg("target_z", target_z);
        o.plunge_pitch = real_arg("plunge_pitch", plunge_pitch);
        o.safe_margin = real_arg("safe_margin", safe_margin);
        o.angular_step = real_arg("angular_step", angular_step);
        if (!min_entry_radius.is_none()) o.min_entry_radius = real_arg("min_entry_radius", min_entry_radius);
        require_finite("region_polygon", region.polygon);
        // A single point has no index to report, so it gets its own message instead of going
        // through the ring check.
        if (!std::isfinite(region.entry_pt.x) || !std::isfinite(region.entry_pt.y))
          throw lib::ValueError("entry_point must be finite, got " + point_text(region.entry_pt));
        lib::require_finite(region.r_max, "r_max");
        for (std::size_t k = 0; k < o.islands.size(); ++k)
          require_finite("islands", o.islands[k], " of island " + std::to_string(k));
        // The interpreter lock stays held while planning, unlike in plan_clearing, and new_steps
        // needs it to build the list.
        return new_steps(cnc::plan::plan_entry(region, o, ""));
      },
      nb::arg("region_polygon").none(), nb::arg("entry_point").none(), nb::arg("r_max").none(),
      nb::arg("islands").none() = nb::none(), nb::arg("tool_radius").none() = 3.0, nb::arg("step_over").none() = 2.0,
      nb::arg("safe_z").none() = 2.0, nb::arg("target_z").none() = -5.0, nb::arg("plunge_pitch").none() = 1.0,
      nb::arg("safe_margin").none() = 1.0, nb::arg("angular_step").none() = 0.1,
      nb::arg("min_entry_radius").none() = nb::none(),
      nb::sig("def plan_entry(region_polygon, entry_point, r_max, islands=None, tool_radius=3.0, step_over=2.0, "
              "safe_z=2.0, target_z=-5.0, plunge_pitch=1.0, safe_margin=1.0, angular_step=0.1, "
              "min_entry_radius=None)"));
  add_submodule(plan, m);
  enter_sys_modules("tolvik.cnc.plan.entry", m);
}

}  // namespace tolvik::py::cnc_plan
