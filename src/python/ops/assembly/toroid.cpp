// tolvik.ops.assembly.toroid: trochoidal passes, flat and ramped, with their
// spec classes.
#include "ops/assembly/toroid.hpp"

#include <nanobind/stl/string.h>

#include <cmath>

#include "lib/error.hpp"
#include "python/bind/text.hpp"

#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/assembly/motion_common.hpp"

namespace tolvik::py {

namespace {

namespace core_toroid = ops::assembly::toroid;
using namespace motion_bind;

constexpr const char* MOD = "tolvik.ops.assembly.toroid";

// What a Python ToroidSpec holds. Its numbers are ordered tool_radius, step_over, target_z, while
// PyToroidalClearSpec puts target_z first, so lines copied from one to the other would mix up
// values without a compile error.
struct PyToroidSpec {
  geo::Polyline carrier;
  double tool_radius, step_over, target_z;
  std::string direction;
  double angular_step;
};

// Adds an entry point and a steepest ramp angle to the toroid's parameters. The angle is kept in
// degrees here and passed on unchanged, while angular_step is in radians.
struct PyToroidalClearSpec {
  geo::Polyline carrier;
  geo::Point3 start;
  double target_z, tool_radius, step_over, max_ramp_angle_deg;
  std::string direction;
  double angular_step;
};

// Moves the angular step ahead of the direction, which becomes a flag. ToroidSpec(carrier, 3, 1,
// -2) gives {carrier, 3, 1, -2, 0.1, is_ccw("CW")}.
core_toroid::ToroidSpec to_core(const PyToroidSpec& s) {
  return {s.carrier, s.tool_radius, s.step_over, s.target_z, s.angular_step, is_ccw(s.direction)};
}

// Overload for the ramped pass, with the same change of order at the end. The four doubles after
// the entry point must keep the order of the core struct, since they are matched by position only.
core_toroid::ToroidalClearSpec to_core(const PyToroidalClearSpec& s) {
  return {s.carrier,          s.start, s.target_z, s.tool_radius, s.step_over, s.max_ramp_angle_deg, s.angular_step,
          is_ccw(s.direction)};
}

// Numbers and waypoints go through same, the direction through plain text comparison. Two specs
// are equal only if all six fields agree.
bool equal(const PyToroidSpec& a, const PyToroidSpec& b) {
  return same(a.carrier, b.carrier) && same(a.tool_radius, b.tool_radius) && same(a.step_over, b.step_over) &&
         same(a.target_z, b.target_z) && a.direction == b.direction && same(a.angular_step, b.angular_step);
}

// Has its own name so that `equal` stays a single function and can be passed to def_equality
// without a cast.
bool equal_clear(const PyToroidalClearSpec& a, const PyToroidalClearSpec& b) {
  return same(a.carrier, b.carrier) && same(a.start, b.start) && same(a.target_z, b.target_z) &&
         same(a.tool_radius, b.tool_radius) && same(a.step_over, b.step_over) &&
         same(a.max_ramp_angle_deg, b.max_ramp_angle_deg) && a.direction == b.direction &&
         same(a.angular_step, b.angular_step);
}

// Reads the arguments in signature order into the Python form. The constructor stores the outcome
// as it is, while generate_toroid sends it straight on to to_core.
PyToroidSpec read_toroid(nb::handle carrier_h, nb::handle tool_radius, nb::handle step_over, nb::handle target_z,
                         nb::handle direction, nb::handle angular_step) {
  return {carrier("carrier", carrier_h), real("tool_radius", tool_radius), real("step_over", step_over),
          real("target_z", target_z),    text("direction", direction),     real("angular_step", angular_step)};
}

// The parameter called angle is max_ramp_angle_deg, the name used in error messages and in the
// Python signature. With ToroidalClearSpec(carrier, (0, 0, 5), -2, 3, 1) the target Z is -2, the
// radius 3 and the step-over 1, and the angle takes its default of 5.0.
PyToroidalClearSpec read_clear(nb::handle carrier_h, nb::handle start, nb::handle target_z, nb::handle tool_radius,
                               nb::handle step_over, nb::handle angle, nb::handle direction, nb::handle angular_step) {
  return {carrier("carrier", carrier_h), point3("start", start),
          real("target_z", target_z),    real("tool_radius", tool_radius),
          real("step_over", step_over),  real("max_ramp_angle_deg", angle),
          text("direction", direction),  real("angular_step", angular_step)};
}

// Binds the flat spec: constructor, read-only fields, equality, and the conversion that lets it
// stand for an assembler. The constructor's defaults for direction and angular_step are written
// again for generate_toroid, so a change has to be made in both.
void bind_toroid_spec(nb::module_& m) {
  nb::class_<PyToroidSpec> cls(m, "ToroidSpec",
                               "Parameters of the toroid assembler (constant-Z trochoid along a carrier).");
  cls.def(
      "__init__",
      [](PyToroidSpec* self, nb::handle carrier_h, nb::handle tool_radius, nb::handle step_over, nb::handle target_z,
         nb::handle direction, nb::handle angular_step) {
        // The storage is uninitialised when this runs, so it must be constructed, not assigned to.
        // A bad argument throws in read_toroid, before anything has been built.
        new (self) PyToroidSpec(read_toroid(carrier_h, tool_radius, step_over, target_z, direction, angular_step));
      },
      nb::arg("carrier").none(), nb::arg("tool_radius").none(), nb::arg("step_over").none(), nb::arg("target_z").none(),
      nb::arg("direction").none() = "CW", nb::arg("angular_step").none() = 0.1,
      nb::sig("def __init__(self, carrier, tool_radius, step_over, target_z, direction=\"CW\", angular_step=0.1)"));
  // The polyline is converted on each access, so a caller that loops over the waypoints does
  // better to read the attribute once.
  cls.def_prop_ro("carrier", [](const PyToroidSpec& s) { return to_py(s.carrier); }, "The carrier waypoints.");
  cls.def_ro("tool_radius", &PyToroidSpec::tool_radius, "Tool radius, mm.");
  cls.def_ro("step_over", &PyToroidSpec::step_over, "Forward advance per trochoid loop, mm.");
  cls.def_ro("target_z", &PyToroidSpec::target_z, "Cutting Z, mm.");
  cls.def_ro("direction", &PyToroidSpec::direction, "\"CW\" or \"CCW\".");
  cls.def_ro("angular_step", &PyToroidSpec::angular_step, "Angular step, radians.");
  def_equality(cls, equal);
  finish_class(m, cls, "ToroidSpec", MOD);
  // The callback gets the Python object, takes the spec out with ready_cast and builds an
  // assembler from its core form. to_core returns a new value, so the assembler is not built from
  // a reference to the Python object's fields.
  register_assembler_conversion(cls, [](nb::handle h) -> std::unique_ptr<ops::assembly::Assembler> {
    return std::make_unique<core_toroid::ToroidAssembler>(to_core(ready_cast<const PyToroidSpec>(h)));
  });
}

// Binds the ramped spec in the same steps as the flat one. It takes the entry point right after
// the carrier and the target Z ahead of the radius, which matters to callers passing values by
// position.
void bind_clear_spec(nb::module_& m) {
  nb::class_<PyToroidalClearSpec> cls(m, "ToroidalClearSpec",
                                      "Parameters of the toroidal clear assembler (ramped Z-descending trochoid).");
  cls.def(
      "__init__",
      [](PyToroidalClearSpec* self, nb::handle carrier_h, nb::handle start, nb::handle target_z, nb::handle tool_radius,
         nb::handle step_over, nb::handle angle, nb::handle direction, nb::handle angular_step) {
        // Eight handles of one type are passed on here, so the compiler cannot catch a swapped
        // pair; the order must match that of read_clear.
        new (self) PyToroidalClearSpec(
            read_clear(carrier_h, start, target_z, tool_radius, step_over, angle, direction, angular_step));
      },
      nb::arg("carrier").none(), nb::arg("start").none(), nb::arg("target_z").none(), nb::arg("tool_radius").none(),
      nb::arg("step_over").none(), nb::arg("max_ramp_angle_deg").none() = 5.0, nb::arg("direction").none() = "CW",
      nb::arg("angular_step").none() = 0.1,
      nb::sig("def __init__(self, carrier, start, target_z, tool_radius, step_over, max_ramp_angle_deg=5.0, "
              "direction=\"CW\", angular_step=0.1)"));
  cls.def_prop_ro("carrier", [](const PyToroidalClearSpec& s) { return to_py(s.carrier); }, "The carrier waypoints.");
  cls.def_prop_ro(
      "start", [](const PyToroidalClearSpec& s) { return to_py(s.start); },
      "Entry point (x, y, z); its z is the entry height.");
  cls.def_ro("target_z", &PyToroidalClearSpec::target_z, "Final cutting Z, mm.");
  cls.def_ro("tool_radius", &PyToroidalClearSpec::tool_radius, "Tool radius, mm.");
  cls.def_ro("step_over", &PyToroidalClearSpec::step_over, "Forward advance per trochoid loop, mm.");
  cls.def_ro("max_ramp_angle_deg", &PyToroidalClearSpec::max_ramp_angle_deg, "Steepest descent angle, degrees.");
  cls.def_ro("direction", &PyToroidalClearSpec::direction, "\"CW\" or \"CCW\".");
  cls.def_ro("angular_step", &PyToroidalClearSpec::angular_step, "Angular step, radians.");
  def_equality(cls, equal_clear);
  finish_class(m, cls, "ToroidalClearSpec", MOD);
  // Registered for this class on its own, since each spec leads to a different assembler: this one
  // to ToroidalClearAssembler, the flat one to ToroidAssembler.
  register_assembler_conversion(cls, [](nb::handle h) -> std::unique_ptr<ops::assembly::Assembler> {
    return std::make_unique<core_toroid::ToroidalClearAssembler>(to_core(ready_cast<const PyToroidalClearSpec>(h)));
  });
}

}  // namespace

// Adds both spec classes and both generator functions to the module. The functions take separate
// values and build their own spec, so they do not depend on the classes having been bound first.
void fill_ops_assembly_toroid(nb::module_& m) {
  bind_toroid_spec(m);
  bind_clear_spec(m);
  def(
      m, "generate_toroid",
      [](nb::handle part, nb::handle carrier_h, nb::handle tool_radius, nb::handle step_over, nb::handle target_z,
         nb::handle direction, nb::handle angular_step, nb::handle state) {
        // Created before any parameter is converted, so that trouble with the part is raised
        // first. It also owns the tracelet that is given to the generator and then to the result.
        PartRun run(part);
        // to_core picks its overload by the type the reader returns, so reader and core spec must
        // belong to the same kind of pass.
        const core_toroid::ToroidSpec spec =
            to_core(read_toroid(carrier_h, tool_radius, step_over, target_z, direction, angular_step));
        // Kept in a local so that its address can be given to the generator, and read after the
        // spec, which puts an error in the state behind one in the parameters.
        const ops::State st = state_or_default(state);
        const auto poses = core_toroid::generate_toroid(run.face(), run.tracelet, spec, &st);
        // The move empties run.tracelet, so this has to be the last use of run.
        return result(std::move(run.tracelet), poses);
      },
      nb::arg("part").none(), nb::arg("carrier").none(), nb::arg("tool_radius").none(), nb::arg("step_over").none(),
      nb::arg("target_z").none(), nb::arg("direction").none() = "CW", nb::arg("angular_step").none() = 0.1,
      nb::arg("state").none() = nb::none(),
      nb::sig("def generate_toroid(part, carrier, tool_radius, step_over, target_z, direction=\"CW\", "
              "angular_step=0.1, state=None)"),
      "Generate a toroidal (trochoidal) path along a carrier.");
  def(
      m, "generate_toroidal_clear",
      [](nb::handle part, nb::handle carrier_h, nb::handle start, nb::handle target_z, nb::handle tool_radius,
         nb::handle step_over, nb::handle angle, nb::handle direction, nb::handle angular_step, nb::handle state) {
        PartRun run(part);
        // Converted before the vertex check below, which thus looks at the very points the
        // generator will get. The check stops at the first vertex with a bad x or y and names it
        // in the ValueError; an empty carrier passes it.
        const core_toroid::ToroidalClearSpec spec =
            to_core(read_clear(carrier_h, start, target_z, tool_radius, step_over, angle, direction, angular_step));
        // A NaN or infinite vertex gives the descent no length to ramp along.
        for (const geo::Point& p : spec.carrier)
          if (!std::isfinite(p.x) || !std::isfinite(p.y))
            throw lib::ValueError("carrier vertices must be finite, got (" + python_float(p.x) + ", " +
                                  python_float(p.y) + ")");
        // Comes after the vertex check, so a non-finite vertex is reported before any problem with
        // the state.
        const ops::State st = state_or_default(state);
        // Reached only with finite x and y in each carrier vertex; the check does not cover the
        // entry point or the numbers.
        const auto poses = core_toroid::generate_toroidal_clear(run.face(), run.tracelet, spec, &st);
        return result(std::move(run.tracelet), poses);
      },
      nb::arg("part").none(), nb::arg("carrier").none(), nb::arg("start").none(), nb::arg("target_z").none(),
      nb::arg("tool_radius").none(), nb::arg("step_over").none(), nb::arg("max_ramp_angle_deg").none() = 5.0,
      nb::arg("direction").none() = "CW", nb::arg("angular_step").none() = 0.1, nb::arg("state").none() = nb::none(),
      nb::sig("def generate_toroidal_clear(part, carrier, start, target_z, tool_radius, step_over, "
              "max_ramp_angle_deg=5.0, direction=\"CW\", angular_step=0.1, state=None)"),
      "Generate a ramp-down toroidal clear path along a carrier.");
}

}  // namespace tolvik::py
