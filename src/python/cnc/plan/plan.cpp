// tolvik.cnc.plan: the descriptive plans the planners return.
#include "python/cnc/plan/plan.hpp"

#include <nanobind/stl/string.h>

#include <any>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/named.hpp"
#include "python/bind/state_bytes.hpp"
#include "python/bind/text.hpp"
#include "ops/assembly/adaptive/adaptive_clearing.hpp"
#include "ops/assembly/helix.hpp"
#include "ops/assembly/profile/options.hpp"
#include "ops/assembly/ramp.hpp"
#include "ops/assembly/slot.hpp"
#include "ops/assembly/spiral.hpp"
#include "ops/assembly/toroid.hpp"

namespace tolvik::py::cnc_plan {

namespace {

namespace core_plan = cnc::plan;
// Exposes plans and their steps to Python and supplies the helpers that the planner bindings
// share. A plan holds a pocket, a safe height and steps, and each step points to an assembler that
// carries its spec. Python reads the steps as copies, appends with extend and pickles a plan
// through a byte state. That state stores a kind tag before the fields of each spec, and writer
// and reader walk the same kind list and field lists. fill_cnc_plan registers the classes, then
// the clearing and entry submodules, and enters the module in sys.modules last.
constexpr const char* MOD = "tolvik.cnc.plan";

// Points and point lists go through to_py; any other alternative falls to nb::cast, so a new one
// needs a nanobind caster that is visible here.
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

// The dict starts with the kind, followed by the listed fields in the order the core gives them.
// Fields not marked as listed are left out, so this is not a full copy of the spec.
nb::dict spec_params(const core_plan::PlanStep& s) {
  nb::dict d;
  d["kind"] = s.spec->name();
  for (const core_plan::SpecField& f : core_plan::spec_fields(*s.spec))
    if (f.listed) d[f.name] = spec_value(f.value);
  return d;
}

// Copies the face id and the region but shares the spec pointer, so both steps refer to one spec
// object.
core_plan::PlanStep copy_step(const core_plan::PlanStep& s) { return {s.face_id, s.region, s.spec}; }

// ---- pickle state: the pocket, safe_z and every step with its whole spec.
// The planners make steps of these seven spec kinds only. ----

namespace assembly = ops::assembly;

// One field list for each kind of step spec, in one order for both directions.
// clang-format off
template <class A> void spec_io(A& a, assembly::helix::HelixSpec& s) {
  // Each call on a writes or reads one field, depending on whether put_spec or get_spec passed the
  // visitor. Adding, dropping or swapping a field in these lists changes the byte layout, and
  // states pickled earlier no longer match it.
  a(s.center); a(s.start_radius); a(s.z_start); a(s.z_end); a(s.pitch); a(s.angular_step); a(s.ccw);
}
template <class A> void spec_io(A& a, assembly::spiral::SpiralSpec& s) {
  a(s.center); a(s.z); a(s.start_radius); a(s.end_radius); a(s.revolutions); a(s.angular_step); a(s.start_angle);
  a(s.ccw);
}
template <class A> void spec_io(A& a, assembly::ramp::RampSpec& s) {
  a(s.start); a(s.end); a(s.z_start); a(s.z_end); a(s.max_ramp_angle_deg); a(s.lateral_amplitude); a(s.style);
}
template <class A> void spec_io(A& a, assembly::toroid::ToroidalClearSpec& s) {
  a(s.carrier); a(s.start); a(s.target_z); a(s.tool_radius); a(s.step_over); a(s.max_ramp_angle_deg);
  a(s.angular_step); a(s.ccw);
}
template <class A> void spec_io(A& a, assembly::slot::SlotSpec& s) { a(s.carrier); a(s.tool_radius); a(s.target_z); }
template <class A> void spec_io(A& a, assembly::adaptive::AdaptiveClearingSpec& s) {
  a(s.start_pos); a(s.start_heading); a(s.trace_path); a(s.tool_radius); a(s.step_over); a(s.step_length);
  a(s.target_z); a(s.safe_z); a(s.max_deflection_deg); a(s.wall_margin); a(s.area_tolerance);
  a(s.expansion_batch_size); a(s.tolerance); a(s.ccw);
}
template <class A> void spec_io(A& a, assembly::profile::ProfileSpec& s) {
  a(s.kind); a(s.tool_radius); a(s.step_over); a(s.step_length); a(s.target_z); a(s.safe_z); a(s.wall_margin);
  a(s.stock_to_leave); a(s.cut_direction); a(s.start_pos); a(s.tolerance); a(s.expansion_batch_size);
  a(s.engagement_area_threshold); a(s.engagement_angle_threshold); a(s.feed_reduction_factor); a(s.trace_path);
}
// clang-format on

// The spec kinds in tag order, with their assemblers.
template <class Spec, class Assembler>
struct Kind {
  using spec = Spec;
  using assembler = Assembler;
};
using Kinds = std::tuple<Kind<assembly::helix::HelixSpec, assembly::helix::HelixAssembler>,
                         Kind<assembly::spiral::SpiralSpec, assembly::spiral::SpiralAssembler>,
                         Kind<assembly::ramp::RampSpec, assembly::ramp::RampAssembler>,
                         Kind<assembly::toroid::ToroidalClearSpec, assembly::toroid::ToroidalClearAssembler>,
                         Kind<assembly::slot::SlotSpec, assembly::slot::SlotAssembler>,
                         Kind<assembly::adaptive::AdaptiveClearingSpec, assembly::adaptive::AdaptiveClearingAssembler>,
                         Kind<assembly::profile::ProfileSpec, assembly::profile::ProfileAssembler>>;

// Tries the kinds in order and writes the index of the match as the tag. A slot spec fails the
// casts for 0 to 3 and is written with tag 4. Reordering Kinds therefore changes the meaning of
// stored tags; a new kind belongs at the end.
template <std::size_t I = 0>
void put_spec(StateWriter& w, const assembly::Assembler& spec) {
  // Reached when no kind matched, so an assembler outside the list gives a TypeError instead of a
  // state that cannot be read back.
  if constexpr (I == std::tuple_size_v<Kinds>) {
    PyErr_Format(PyExc_TypeError, "cannot pickle a Plan step of kind '%s'", spec.name());
    throw nb::python_error();
  } else {
    using S = typename std::tuple_element_t<I, Kinds>::spec;
    // The any holds a pointer to the spec, not the spec itself. The pointer form of any_cast
    // yields null on another type, which lets the search move on without an exception.
    const std::any a = spec.as_any();
    if (const S* const* s = std::any_cast<const S*>(&a)) {
      w.put(static_cast<std::uint8_t>(I));
      auto put = [&w](const auto& v) { w.put(v); };
      // spec_io takes a mutable reference so that the same list can also read. The put visitor
      // takes its argument as const and changes nothing, which is what makes the const_cast
      // acceptable.
      spec_io(put, const_cast<S&>(**s));
      return;
    }
    put_spec<I + 1>(w, spec);
  }
}

// The counterpart of put_spec: it counts up until the index equals the tag. With seven kinds, a
// tag of 7 or more runs past the end and fails.
template <std::size_t I = 0>
std::shared_ptr<const assembly::Assembler> get_spec(StateReader& r, std::size_t tag) {
  if constexpr (I == std::tuple_size_v<Kinds>) {
    // There is no value to return here, so r.fail() has to leave by throwing.
    r.fail();
  } else {
    if (tag != I) return get_spec<I + 1>(r, tag);
    using K = std::tuple_element_t<I, Kinds>;
    typename K::spec s{};
    auto get = [&r](auto& v) { r.get(v); };
    spec_io(get, s);
    // A step holds an assembler rather than a bare spec, so the spec is wrapped in the type paired
    // with it in Kinds.
    return std::make_shared<const typename K::assembler>(std::move(s));
  }
}

// Writes the boundary, the islands, safe_z and a 64-bit step count, then for each step its face
// id, region, tag byte and spec fields. The plan's warnings are not written, so an unpickled plan
// does not carry them.
nb::bytes plan_state(const core_plan::Plan& p) {
  StateWriter w;
  w.put(p.pocket_boundary);
  w.put(p.islands);
  w.put(p.safe_z);
  w.put(static_cast<std::uint64_t>(p.steps.size()));
  for (const core_plan::PlanStep& s : p.steps) {
    w.put(s.face_id);
    w.put(s.region);
    put_spec(w, *s.spec);
  }
  return w.bytes();
}

core_plan::Plan plan_from_state(nb::handle state) {
  StateReader r(state, "Plan");
  core_plan::Plan p;
  r.get(p.pocket_boundary);
  r.get(p.islands);
  r.get(p.safe_z);
  // The steps are created empty first and then filled in place by the loop.
  p.steps.resize(r.count(1));
  for (core_plan::PlanStep& s : p.steps) {
    r.get(s.face_id);
    r.get(s.region);
    // The tag is taken while the argument is evaluated, so the reader already stands at the first
    // spec field when get_spec begins.
    s.spec = get_spec(r, r.take<std::uint8_t>());
  }
  r.finish();
  return p;
}

}  // namespace

nb::object new_plan(core_plan::Plan plan) { return nb::cast(std::move(plan), nb::rv_policy::move); }

// Every step is moved into a Python object of its own, and an empty vector gives an empty list.
nb::list new_steps(std::vector<core_plan::PlanStep> steps) {
  nb::list out;
  for (core_plan::PlanStep& s : steps) out.append(nb::cast(std::move(s), nb::rv_policy::move));
  return out;
}

// The reference points into the Python object, so it is valid only while obj stays alive.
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
            // The plan is completed in a local, and self is constructed only once every argument
            // has converted. A conversion error thus leaves no half-built plan behind.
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
            // Each read builds a new list with cloned specs, so changing the list does not change
            // the plan; extend is the way to add steps. The copies carry no region. For the number
            // alone, step_count avoids the cloning.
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
            // All items are converted before the first is appended, so a wrong object in third
            // place raises an error and leaves the plan as it was.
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
      .def("__getstate__", &plan_state, nb::sig("def __getstate__(self)"))
      .def(
          "__setstate__", [](nb::handle self, nb::handle state) { set_instance_state(self, plan_from_state(state)); },
          nb::arg("state").none(), nb::sig("def __setstate__(self, state)"))
      .def("__repr__", [](const core_plan::Plan& p) {
        return "Plan(steps=" + std::to_string(p.steps.size()) + ", safe_z=" + plain_float(p.safe_z) + ")";
      });
  added_class(m, "Plan");
  // Pickle finds a class by its module and name, so this must equal the name entered in
  // sys.modules below.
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
