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

namespace CP = cnc::plan;
constexpr const char* MOD = "tolvik.cnc.plan";

nb::object spec_value(const CP::SpecValue& v) {
  return std::visit(
      [](const auto& x) -> nb::object {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, geo::Point> || std::is_same_v<T, geo::Point3>) return to_py(x);
        else if constexpr (std::is_same_v<T, std::vector<geo::Point>>) return to_py(x);
        else return nb::cast(x);
      },
      v);
}

nb::dict spec_params(const CP::PlanStep& s) {
  nb::dict d;
  d["kind"] = s.spec->name();
  for (const CP::SpecField& f : CP::spec_fields(*s.spec))
    if (f.listed) d[f.name] = spec_value(f.value);
  return d;
}

CP::PlanStep copy_step(const CP::PlanStep& s) { return {s.face_id, s.region, s.spec}; }

}  // namespace

nb::object new_plan(CP::Plan plan) { return nb::cast(std::move(plan), nb::rv_policy::move); }

nb::list new_steps(std::vector<CP::PlanStep> steps) {
  nb::list out;
  for (CP::PlanStep& s : steps) out.append(nb::cast(std::move(s), nb::rv_policy::move));
  return out;
}

const CP::Plan& plan_arg(const char* name, nb::handle obj) { return bound_arg<CP::Plan>(name, obj, "Plan"); }

double real_arg(const char* name, nb::handle obj) { return arg(name, to_float, obj); }

}  // namespace tolvik::py::cnc_plan

namespace tolvik::py {

void fill_cnc_plan(Module& m) {
  namespace CP = cnc::plan;
  using namespace cnc_plan;
  nb::setattr(m, "__doc__",
              nb::str("Plan-time description of machining operations.\n\n"
                      "Plans are produced by planners and consumed by a downstream runtime\n"
                      "to derive its own executable steps.  They are never executed directly."));
  nb::class_<CP::Plan> plan(m, "Plan", "A descriptive Plan produced by planners.");
  plan.def(
          "__init__",
          [](CP::Plan* self, nb::handle boundary, nb::handle islands, nb::handle safe_z) {
            CP::Plan p;
            p.pocket_boundary = arg("pocket_boundary", to_point2d_seq, boundary);
            if (!islands.is_none()) p.islands = arg("islands", to_point2d_seq_seq, islands);
            p.safe_z = real_arg("safe_z", safe_z);
            new (self) CP::Plan(std::move(p));
          },
          nb::arg("pocket_boundary").none(), nb::arg("islands").none() = nb::none(), nb::arg("safe_z").none() = 2.0,
          nb::sig("def __init__(self, pocket_boundary, islands=None, safe_z=2.0)"),
          "Create a Plan from a pocket boundary with optional islands.")
      .def_prop_ro(
          "steps",
          [](const CP::Plan& p) {
            std::vector<CP::PlanStep> out;
            out.reserve(p.steps.size());
            for (const CP::PlanStep& s : p.steps)
              out.push_back({s.face_id, std::nullopt, std::shared_ptr<const ops::assembly::Assembler>(s.spec->boxed_clone())});
            return new_steps(std::move(out));
          },
          "The list of PlanSteps in this plan.")
      .def_prop_ro("safe_z", [](const CP::Plan& p) { return p.safe_z; }, "The safe Z height for retract moves.")
      .def_prop_ro("step_count", [](const CP::Plan& p) { return p.steps.size(); }, "Number of PlanSteps in this plan.")
      .def(
          "extend",
          [](CP::Plan& p, nb::handle steps) {
            auto taken = arg(
                "steps",
                [](nb::handle h) {
                  return sequence_of<CP::PlanStep>(
                      h, [](nb::handle s) { return copy_step(bound_instance<CP::PlanStep>(s, "PlanStep")); });
                },
                steps);
            for (CP::PlanStep& s : taken) p.steps.push_back(std::move(s));
          },
          nb::arg("steps").none(), nb::sig("def extend(self, steps)"), "Append PlanSteps to this plan.")
      .def("__repr__", [](const CP::Plan& p) {
        return "Plan(steps=" + std::to_string(p.steps.size()) + ", safe_z=" + plain_float(p.safe_z) + ")";
      });
  added_class(m, "Plan");
  plan.attr("__module__") = MOD;

  nb::class_<CP::PlanStep> step(m, "PlanStep", "One step in a Plan: a face_id and an assembler spec.");
  step.def_prop_ro("kind", [](const CP::PlanStep& s) { return std::string(s.spec->name()); },
                   "The assembler kind (e.g. \"helix\", \"adaptive_clearing\").")
      .def_prop_ro("face_id", [](const CP::PlanStep& s) { return s.face_id; }, "The face this step targets.")
      .def("spec_params", &spec_params, nb::sig("def spec_params(self)"), "All spec parameters as a Python dict.")
      .def("__repr__", [](const CP::PlanStep& s) {
        return "PlanStep(face_id=" + s.face_id + ", spec=" + s.spec->name() + ")";
      });
  added_class(m, "PlanStep");
  step.attr("__module__") = MOD;

  register_clearing(m);
  register_entry(m);
  enter_sys_modules(MOD, m);
}

}  // namespace tolvik::py
