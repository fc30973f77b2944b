// tolvik.ops.assembly.spiral: the flat spiral and its spec class.
#include "ops/assembly/spiral.hpp"

#include <nanobind/stl/string.h>

#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/assembly/motion_common.hpp"

namespace tolvik::py {

namespace {

namespace core_spiral = ops::assembly::spiral;
using namespace motion_bind;

constexpr const char* MOD = "tolvik.ops.assembly.spiral";

// The Python-side form of the spec. It differs from the core one in keeping the direction as text,
// so that Python reads back the string it gave; to_core makes the flag. The field order matters,
// as read_spec fills it by position.
struct PySpiralSpec {
  geo::Point center;
  double z, start_radius, end_radius, revolutions;
  std::string direction;
  double angular_step, start_angle;
};

// Not a straight copy: in the core spec the step and the start angle come before the direction,
// which is last and a flag. SpiralSpec((0, 0), -1, 2, 10, 4) becomes {(0, 0), -1, 2, 10, 4, 0.1,
// 0.0, is_ccw("CW")}. The doubles stand side by side, so a wrong order would still compile.
core_spiral::SpiralSpec to_core(const PySpiralSpec& s) {
  return {s.center,       s.z,           s.start_radius,     s.end_radius, s.revolutions,
          s.angular_step, s.start_angle, is_ccw(s.direction)};
}

// Compares the direction as text, not as the flag derived from it. Each field of PySpiralSpec
// takes part, and a new one must be added here.
bool equal(const PySpiralSpec& a, const PySpiralSpec& b) {
  return same(a.center, b.center) && same(a.z, b.z) && same(a.start_radius, b.start_radius) &&
         same(a.end_radius, b.end_radius) && same(a.revolutions, b.revolutions) && a.direction == b.direction &&
         same(a.angular_step, b.angular_step) && same(a.start_angle, b.start_angle);
}

// Items in a braced list are evaluated from left to right, so arguments are read in the order of
// the Python signature and the first bad one raises. The direction stays text at this stage.
PySpiralSpec read_spec(nb::handle center, nb::handle z, nb::handle start_radius, nb::handle end_radius,
                       nb::handle revolutions, nb::handle direction, nb::handle angular_step, nb::handle start_angle) {
  return {point2("center", center),           real("z", z),
          real("start_radius", start_radius), real("end_radius", end_radius),
          real("revolutions", revolutions),   text("direction", direction),
          real("angular_step", angular_step), real("start_angle", start_angle)};
}

}  // namespace

void fill_ops_assembly_spiral(nb::module_& m) {
  def(
      m, "generate_spiral",
      [](nb::handle part, nb::handle center, nb::handle z, nb::handle start_radius, nb::handle end_radius,
         nb::handle revolutions, nb::handle direction, nb::handle angular_step, nb::handle start_angle,
         nb::handle state) {
        // Set up before the other arguments are read, so an error about the part comes ahead of
        // errors about the spiral's values.
        PartRun run(part);
        // Goes through the Python form and then to the core one, the same two steps that a
        // SpiralSpec object takes on its way to an assembler, so both routes share one field
        // mapping.
        const core_spiral::SpiralSpec spec =
            to_core(read_spec(center, z, start_radius, end_radius, revolutions, direction, angular_step, start_angle));
        const ops::State st = state_or_default(state);
        // The generator gets the run's face and tracelet and returns the poses; result then joins
        // these with the moved tracelet.
        const auto poses = core_spiral::generate_spiral(run.face(), run.tracelet, spec, &st);
        return result(std::move(run.tracelet), poses);
      },
      nb::arg("part").none(), nb::arg("center").none(), nb::arg("z").none(), nb::arg("start_radius").none(),
      nb::arg("end_radius").none(), nb::arg("revolutions").none(), nb::arg("direction").none() = "CW",
      nb::arg("angular_step").none() = 0.1, nb::arg("start_angle").none() = 0.0, nb::arg("state").none() = nb::none(),
      nb::sig("def generate_spiral(part, center, z, start_radius, end_radius, revolutions, direction=\"CW\", "
              "angular_step=0.1, start_angle=0.0, state=None)"),
      "Generate a flat spiral entry path.");

  nb::class_<PySpiralSpec> cls(m, "SpiralSpec", "Parameters of the spiral assembler (flat Archimedean spiral).");
  cls.def(
      "__init__",
      [](PySpiralSpec* self, nb::handle center, nb::handle z, nb::handle start_radius, nb::handle end_radius,
         nb::handle revolutions, nb::handle direction, nb::handle angular_step, nb::handle start_angle) {
        // Builds the object in the storage nanobind has set aside. The defaults repeat those of
        // generate_spiral, in the argument list as well as in the signature text, and all four
        // places must agree.
        new (self) PySpiralSpec(
            read_spec(center, z, start_radius, end_radius, revolutions, direction, angular_step, start_angle));
      },
      nb::arg("center").none(), nb::arg("z").none(), nb::arg("start_radius").none(), nb::arg("end_radius").none(),
      nb::arg("revolutions").none(), nb::arg("direction").none() = "CW", nb::arg("angular_step").none() = 0.1,
      nb::arg("start_angle").none() = 0.0,
      nb::sig("def __init__(self, center, z, start_radius, end_radius, revolutions, direction=\"CW\", "
              "angular_step=0.1, start_angle=0.0)"));
  // Needs a getter because the centre is converted to a Python value; the other fields are bound
  // directly and are read-only.
  cls.def_prop_ro("center", [](const PySpiralSpec& s) { return to_py(s.center); }, "Spiral centre (x, y), mm.");
  cls.def_ro("z", &PySpiralSpec::z, "Constant Z of the motion, mm.");
  cls.def_ro("start_radius", &PySpiralSpec::start_radius, "Radius at the first point, mm.");
  cls.def_ro("end_radius", &PySpiralSpec::end_radius, "Radius at the end and of the finishing circle, mm.");
  cls.def_ro("revolutions", &PySpiralSpec::revolutions, "Number of turns, may be fractional.");
  cls.def_ro("direction", &PySpiralSpec::direction, "\"CW\" or \"CCW\".");
  cls.def_ro("angular_step", &PySpiralSpec::angular_step, "Largest angle between consecutive points, radians.");
  cls.def_ro("start_angle", &PySpiralSpec::start_angle, "Angle of the first point, radians from +X.");
  // Passes the function by name, which works without a cast as long as this file has a single
  // overload of `equal`.
  def_equality(cls, equal);
  finish_class(m, cls, "SpiralSpec", MOD);
  // The core form is made here, when an assembler is asked for, and not when the SpiralSpec is
  // built. is_ccw therefore runs at this point for a spec object, but at once for generate_spiral.
  register_assembler_conversion(cls, [](nb::handle h) -> std::unique_ptr<ops::assembly::Assembler> {
    return std::make_unique<core_spiral::SpiralAssembler>(to_core(ready_cast<const PySpiralSpec>(h)));
  });
}

}  // namespace tolvik::py
