// tolvik.cnc.plan: the descriptive plans the planners return.
#include "python/cnc/plan/plan.hpp"

#include <nanobind/stl/string.h>

#include <string>
#include <type_traits>
#include <variant>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/named.hpp"
#include "python/bind/text.hpp"

namespace tolvik::py::cnc_plan {

namespace {

namespace core_plan = cnc::plan;
constexpr const char* MOD = "tolvik.cnc.plan";

nb::object spec_value(const core_plan::SpecValue& v) {
  return std::visit(
      [](const auto& x) -> nb::object {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, geo::Point> || std::is_same_v<T, geo::Point3>) return to_py(x);
        else if constexpr (std::is_same_v<T, std::vector<geo::Point>>) return to_py(x);
        else return nb::cast(x);
      },
      v);
}

nb::dict spec_params(const core_plan::PlanStep& s) {
  nb::dict d;
  d["kind"] = s.spec->name();
  for (const core_plan::SpecField& f : core_plan::spec_fields(*s.spec))
    if (f.listed) d[f.name] = spec_value(f.value);
  return d;
}

core_plan::PlanStep copy_step(const core_plan::PlanStep& s) { return {s.face_id, s.region, s.spec}; }

}  // namespace

nb::object new_plan(core_plan::Plan plan) { return nb::cast(std::move(plan), nb::rv_policy::move); }

nb::list new_steps(std::vector<core_plan::PlanStep> steps) {
  nb::list out;
  for (core_plan::PlanStep& s : steps) out.append(nb::cast(std::move(s), nb::rv_policy::move));
  return out;
}

const core_plan::Plan& plan_arg(const char* name, nb::handle obj) { return bound_arg<core_plan::Plan>(name, obj, "Plan"); }

double real_arg(const char* name, nb::handle obj) { return arg(name, to_float, obj); }

}  // namespace tolvik::py::cnc_plan

namespace tolvik::py {

void fill_cnc_plan(Module& m) {
  namespace core_plan = cnc::plan;
  using namespace cnc_plan;
  nb::setattr(m, "__doc__",
              nb::str("Plan-time description of machining operations.\n\n"
                      "Plans are produced by planners and consumed by a downstream runtime\n"
                      "to derive its own executable steps.  They are never executed directly."));
  nb::class_<core_plan::Plan> plan(m, "Plan", "A descriptive Plan produced by planners.");
  plan.def(
          "__init__",
          [](core_plan::Plan* self, nb::handle boundary, nb::handle islands, nb::handle safe_z) {
            core_plan::Plan p;
            p.pocket_boundary = arg("pocket_boundary", to_point2d_seq, boundary);
            if (!islands.is_none()) p.islands = arg("islands", to_point2d_seq_seq, islands);
            p.safe_z = real_arg("safe_z", safe_z);
            new (self) core_plan::Plan(std::move(p));
          },
          nb::arg("pocket_boundary").none(), nb::arg("islands").none() = nb::none(), nb::arg("safe_z").none() = 2.0,
          nb::sig("def __init__(self, pocket_boundary, islands=None, safe_z=2.0)"),
          "Create a Plan from a pocket boundary with optional islands.")
      .def_prop_ro(
          "steps",
          [](const core_plan::Plan& p) {
            std::vector<core_plan::PlanStep> out;
            out.reserve(p.steps.size());
            for (const core_plan::PlanStep& s : p.steps)
              out.push_back({s.face_id, std::nullopt, std::shared_ptr<const ops::assembly::Assembler>(s.spec->boxed_clone())});
            return new_steps(std::move(out));
          },
          "The list of PlanSteps in this plan.")
      .def_prop_ro("safe_z", [](const core_plan::Plan& p) { return p.safe_z; }, "The safe Z height for retract moves.")
      .def_prop_ro("step_count", [](const core_plan::Plan& p) { return p.steps.size(); }, "Number of PlanSteps in this plan.")
      .def(
          "extend",
          [](core_plan::Plan& p, nb::handle steps) {
            auto taken = arg(
                "steps",
                [](nb::handle h) {
                  return sequence_of<core_plan::PlanStep>(
                      h, [](nb::handle s) { return copy_step(bound_instance<core_plan::PlanStep>(s, "PlanStep")); });
                },
                steps);
            for (core_plan::PlanStep& s : taken) p.steps.push_back(std::move(s));
          },
          nb::arg("steps").none(), nb::sig("def extend(self, steps)"), "Append PlanSteps to this plan.")
      .def("__repr__", [](const core_plan::Plan& p) {
        return "Plan(steps=" + std::to_string(p.steps.size()) + ", safe_z=" + plain_float(p.safe_z) + ")";
      });
  added_class(m, "Plan");
  plan.attr("__module__") = MOD;

  nb::class_<core_plan::PlanStep> step(m, "PlanStep", "One step in a Plan: a face_id and an assembler spec.");
  step.def_prop_ro("kind", [](const core_plan::PlanStep& s) { return std::string(s.spec->name()); },
                   "The assembler kind (e.g. \"helix\", \"adaptive_clearing\").")
      .def_prop_ro("face_id", [](const core_plan::PlanStep& s) { return s.face_id; }, "The face this step targets.")
      .def("spec_params", &spec_params, nb::sig("def spec_params(self)"), "All spec parameters as a Python dict.")
      .def("__repr__", [](const core_plan::PlanStep& s) {
        return "PlanStep(face_id=" + s.face_id + ", spec=" + s.spec->name() + ")";
      });
  added_class(m, "PlanStep");
  step.attr("__module__") = MOD;

  register_clearing(m);
  register_entry(m);
  enter_sys_modules(MOD, m);
}

}  // namespace tolvik::py
