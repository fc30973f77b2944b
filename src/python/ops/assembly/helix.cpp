// tolvik.ops.assembly.helix: the helical entry and its spec class.
#include "ops/assembly/helix.hpp"

#include <nanobind/stl/string.h>

#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/assembly/common.hpp"
#include "python/ops/assembly/motion_common.hpp"

namespace tolvik::py {

namespace {

namespace core_helix = ops::assembly::helix;
using namespace motion_bind;

// Binds the helical entry to Python as a function that runs it and as a HelixSpec class that
// stores its parameters. Both read their arguments through read_spec into a PyHelixSpec, which
// keeps the direction as text. to_core turns that record into the core spec, at once in
// generate_helix, or later through the conversion registered for the class when into_core meets a
// HelixSpec.
constexpr const char* MOD = "tolvik.ops.assembly.helix";

struct PyHelixSpec {
  geo::Point center;
  double start_radius, z_start, z_end, pitch;
  // Comes from choice_arg, which is offered "CW" and "CCW"; to_core reduces it to a flag for the
  // core.
  std::string direction;
  double angular_step;
};

// Fills the core spec by position, and its order differs from PyHelixSpec: the angular step comes
// before the direction. Most of the values are plain doubles, so two in the wrong order would
// compile without complaint.
core_helix::HelixSpec to_core(const PyHelixSpec& s) {
  return {s.center, s.start_radius, s.z_start, s.z_end, s.pitch, s.angular_step, is_ccw(s.direction)};
}

// Backs the Python equality of HelixSpec. A field added to the record must be added here too, or
// two specs that differ only in that field would compare equal.
bool equal(const PyHelixSpec& a, const PyHelixSpec& b) {
  return same(a.center, b.center) && same(a.start_radius, b.start_radius) && same(a.z_start, b.z_start) &&
         same(a.z_end, b.z_end) && same(a.pitch, b.pitch) && a.direction == b.direction &&
         same(a.angular_step, b.angular_step);
}

// A braced list is evaluated from left to right, so the arguments are converted in signature order
// and the first bad one is met first.
PyHelixSpec read_spec(nb::handle center, nb::handle start_radius, nb::handle z_start, nb::handle z_end,
                      nb::handle pitch, nb::handle direction, nb::handle angular_step) {
  return {point2("center", center),
          real("start_radius", start_radius),
          real("z_start", z_start),
          real("z_end", z_end),
          real("pitch", pitch),
          assembly_args::choice_arg("direction", direction, {"CW", "CCW"}, "CW", true),
          real("angular_step", angular_step)};
}

}  // namespace

void fill_ops_assembly_helix(nb::module_& m) {
  def(
      m, "generate_helix",
      [](nb::handle part, nb::handle center, nb::handle start_radius, nb::handle z_start, nb::handle z_end,
         nb::handle pitch, nb::handle direction, nb::handle angular_step, nb::handle state) {
        // Set up before the other arguments are read, so a bad part is met before a bad centre or
        // radius. It also owns the tracelet that the generator receives.
        PartRun run(part);
        const core_helix::HelixSpec spec =
            to_core(read_spec(center, start_radius, z_start, z_end, pitch, direction, angular_step));
        // Kept in a named local because the generator is given its address.
        const ops::State st = state_or_default(state);
        // The poses are stored before the tracelet is moved into the result. Folding this call
        // into the next line would leave the order of the move and the generation open.
        const auto poses = core_helix::generate_helix(run.face(), run.tracelet, spec, &st);
        return result(std::move(run.tracelet), poses);
      },
      nb::arg("part").none(), nb::arg("center").none(), nb::arg("start_radius").none(), nb::arg("z_start").none(),
      nb::arg("z_end").none(), nb::arg("pitch").none(), nb::arg("direction").none() = "CW",
      nb::arg("angular_step").none() = 0.1, nb::arg("state").none() = nb::none(),
      nb::sig("def generate_helix(part, center, start_radius, z_start, z_end, pitch, direction=\"CW\", "
              "angular_step=0.1, state=None)"),
      "Generate a helical entry path.");

  nb::class_<PyHelixSpec> cls(m, "HelixSpec", "Parameters of the helix assembler (cylindrical helical entry).");
  cls.def(
      "__init__",
      [](PyHelixSpec* self, nb::handle center, nb::handle start_radius, nb::handle z_start, nb::handle z_end,
         nb::handle pitch, nb::handle direction, nb::handle angular_step) {
        // read_spec completes before the record is constructed in nanobind's raw storage, so a
        // failed conversion leaves nothing half built.
        new (self) PyHelixSpec(read_spec(center, start_radius, z_start, z_end, pitch, direction, angular_step));
      },
      nb::arg("center").none(), nb::arg("start_radius").none(), nb::arg("z_start").none(), nb::arg("z_end").none(),
      nb::arg("pitch").none(), nb::arg("direction").none() = "CW", nb::arg("angular_step").none() = 0.1,
      nb::sig("def __init__(self, center, start_radius, z_start, z_end, pitch, direction=\"CW\", angular_step=0.1)"));
  // The point goes through to_py on each read, so it needs a getter where the plain fields below
  // use def_ro.
  cls.def_prop_ro("center", [](const PyHelixSpec& s) { return to_py(s.center); }, "Helix axis (x, y), mm.");
  cls.def_ro("start_radius", &PyHelixSpec::start_radius, "Radius of the tool-centre path, mm.");
  cls.def_ro("z_start", &PyHelixSpec::z_start, "Z of the first point, mm.");
  cls.def_ro("z_end", &PyHelixSpec::z_end, "Z of the last point, mm.");
  cls.def_ro("pitch", &PyHelixSpec::pitch, "Z descent per revolution, mm.");
  cls.def_ro("direction", &PyHelixSpec::direction, "\"CW\" or \"CCW\".");
  cls.def_ro("angular_step", &PyHelixSpec::angular_step, "Largest angle between consecutive points, radians.");
  def_equality(cls, equal);
  finish_class(m, cls, "HelixSpec", MOD);
  // Each conversion makes a new HelixAssembler from a core spec built by value, and the caller
  // owns it. The direction text becomes a flag at this point, not when the HelixSpec is created.
  register_assembler_conversion(cls, [](nb::handle h) -> std::unique_ptr<ops::assembly::Assembler> {
    return std::make_unique<core_helix::HelixAssembler>(to_core(ready_cast<const PyHelixSpec>(h)));
  });
}

}  // namespace tolvik::py
