// tolvik.cnc.plan.clearing: the clearing plan of one pocket.
#include <nanobind/stl/string.h>

#include <optional>
#include <string>
#include <utility>

#include "cnc/plan/clearing.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/cnc/plan/plan.hpp"
#include "python/ops/part/part_bind.hpp"

namespace tolvik::py::cnc_plan {

// Binds the clearing planner for one pocket as a Python submodule with a single function. The
// function converts its arguments into a core options record, checks the target depth and the face
// id, and runs the planner with the interpreter lock released. Afterwards it raises the planner's
// warnings as Python warnings and wraps the plan. The arguments convert in a fixed order, so the
// first bad one decides which error the caller sees.
void register_clearing(Module& plan) {
  Module m = new_module("clearing");
  def(
      m, "plan_clearing",
      [](nb::handle part, nb::handle face_id, nb::handle tool_radius, nb::handle step_over, nb::handle step_length,
         nb::handle target_z, nb::handle safe_z, nb::handle wall_margin, nb::handle safe_margin,
         nb::handle stock_to_leave, nb::handle plunge_pitch, nb::handle angular_step, nb::handle area_tolerance,
         nb::handle max_deflection_deg, nb::handle finishing, nb::handle min_entry_radius) {
        // Declared at the scope of the whole call, because the planner still reads *p.part inside
        // the unlocked block.
        ops_part::PartArg p;
        ops_part::take_part_arg("part", part, p);
        const std::string face = str_arg("face_id", face_id);
        cnc::plan::ClearingWorkplanOptions o;
        o.tool_radius = real_arg("tool_radius", tool_radius);
        o.step_over = real_arg("step_over", step_over);
        o.step_length = real_arg("step_length", step_length);
        o.target_z = real_arg("target_z", target_z);
        o.safe_z = real_arg("safe_z", safe_z);
        o.wall_margin = real_arg("wall_margin", wall_margin);
        o.safe_margin = real_arg("safe_margin", safe_margin);
        o.stock_to_leave = real_arg("stock_to_leave", stock_to_leave);
        o.plunge_pitch = real_arg("plunge_pitch", plunge_pitch);
        o.angular_step = real_arg("angular_step", angular_step);
        o.area_tolerance = real_arg("area_tolerance", area_tolerance);
        o.max_deflection_deg = real_arg("max_deflection_deg", max_deflection_deg);
        o.finishing = arg("finishing", to_strict_bool, finishing);
        // None keeps the value the options record starts with. The other numbers are overwritten
        // on every call, so for them the defaults in the signature win over the core ones.
        if (!min_entry_radius.is_none()) o.min_entry_radius = real_arg("min_entry_radius", min_entry_radius);
        // z = 0 is the stock top: a positive target (3 meant as 3 mm deep) cuts the air above it.
        if (o.target_z > 0.0) {
          // Python's own float text is used, so target_z=3 is reported as 3.0 and the hint reads
          // target_z=-3.0.
          const std::string message = "target_z " + nb::cast<std::string>(nb::str(nb::float_(o.target_z))) +
                                      " lies above the stock top (z = 0): the plan cuts nothing; a depth into the "
                                      "stock is negative (target_z=-" +
                                      nb::cast<std::string>(nb::str(nb::float_(o.target_z))) + " for that depth)";
          // A nonzero result means a warning filter turned the warning into an exception, which
          // python_error then carries out. Otherwise planning goes on with the positive target.
          if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw nb::python_error();
        }
        // An unknown face id is a key the part lacks.
        if (!p.part->faces.contains(face)) {
          // Setting a Python error needs the interpreter lock, so this check has to stay ahead of
          // the unlocked block.
          PyErr_SetString(PyExc_KeyError, cnc::plan::missing_face_message(*p.part, face).c_str());
          throw nb::python_error();
        }
        // The part stays borrowed: a host may plan the faces of a part from several threads at once.
        std::optional<cnc::plan::Plan> plan;
        {
          // The braces end the release before the warnings and new_plan, which both need the lock.
          // If the planner throws, the destructor takes the lock back too.
          nb::gil_scoped_release release;
          plan = cnc::plan::plan_clearing(*p.part, face, o);
        }
        // The regions left out, said where a caller looks for what a run leaves uncut.
        for (const std::string& w : plan->warnings)
          if (PyErr_WarnEx(PyExc_RuntimeWarning, w.c_str(), 1) != 0) throw nb::python_error();
        // The move comes after the loop that reads plan->warnings. When a warning is raised as an
        // error, this line is not reached and the caller gets no plan.
        return new_plan(std::move(*plan));
      },
      nb::arg("part").none(), nb::arg("face_id").none() = "", nb::arg("tool_radius").none() = 3.0,
      nb::arg("step_over").none() = 2.0, nb::arg("step_length").none() = 0.6, nb::arg("target_z").none() = -5.0,
      nb::arg("safe_z").none() = 2.0, nb::arg("wall_margin").none() = 0.0, nb::arg("safe_margin").none() = 1.0,
      nb::arg("stock_to_leave").none() = 0.0, nb::arg("plunge_pitch").none() = 1.0,
      nb::arg("angular_step").none() = 0.1, nb::arg("area_tolerance").none() = 1.0,
      nb::arg("max_deflection_deg").none() = 30.0, nb::arg("finishing").none() = false,
      nb::arg("min_entry_radius").none() = nb::none(),
      nb::sig("def plan_clearing(part, face_id='', tool_radius=3.0, step_over=2.0, step_length=0.6, target_z=-5.0, "
              "safe_z=2.0, wall_margin=0.0, safe_margin=1.0, stock_to_leave=0.0, plunge_pitch=1.0, "
              "angular_step=0.1, area_tolerance=1.0, max_deflection_deg=30.0, finishing=False, min_entry_radius=None)"));
  add_submodule(plan, m);
  enter_sys_modules("tolvik.cnc.plan.clearing", m);
}

}  // namespace tolvik::py::cnc_plan
