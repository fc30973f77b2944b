// tolvik.ops.assembly.ramp: the ramped entry and its spec class.
#include "ops/assembly/ramp.hpp"

#include <nanobind/stl/string.h>

#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/assembly/motion_common.hpp"

namespace tolvik::py {

namespace {

namespace core_ramp = ops::assembly::ramp;
using namespace motion_bind;

constexpr const char* MOD = "tolvik.ops.assembly.ramp";

// Holds the style as the caller's text so that the attribute reads back as given. read_spec fills
// the struct by position, which ties the order of the fields to the list there.
struct PyRampSpec {
  geo::Point start, end;
  double z_start, z_end, max_ramp_angle_deg;
  std::string style;
  double lateral_amplitude;
};

// Also filled by position, but in the core's order: lateral_amplitude comes before style, the
// reverse of PyRampSpec. Exactly "linear" selects LINEAR; any other text, such as the default
// "zigzag", selects ZIG_ZAG.
core_ramp::RampSpec to_core(const PyRampSpec& s) {
  return {s.start,
          s.end,
          s.z_start,
          s.z_end,
          s.max_ramp_angle_deg,
          s.lateral_amplitude,
          s.style == "linear" ? core_ramp::RampStyle::LINEAR : core_ramp::RampStyle::ZIG_ZAG};
}

// Compares the stored values exactly. Styles count as texts, so two specs whose different texts
// both map to ZIG_ZAG are still unequal.
bool equal(const PyRampSpec& a, const PyRampSpec& b) {
  return same(a.start, b.start) && same(a.end, b.end) && same(a.z_start, b.z_start) && same(a.z_end, b.z_end) &&
         same(a.max_ramp_angle_deg, b.max_ramp_angle_deg) && a.style == b.style &&
         same(a.lateral_amplitude, b.lateral_amplitude);
}

// Shared by generate_ramp and the RampSpec constructor, so both accept the same forms. The braced
// list is evaluated from left to right, so with a bad start and a bad z_end the start is reported.
PyRampSpec read_spec(nb::handle start, nb::handle end, nb::handle z_start, nb::handle z_end, nb::handle angle,
                     nb::handle style, nb::handle amplitude) {
  return {point2("start", start),
          point2("end", end),
          real("z_start", z_start),
          real("z_end", z_end),
          real("max_ramp_angle_deg", angle),
          text("style", style),
          real("lateral_amplitude", amplitude)};
}

}  // namespace

// Registers the function and the class over the same path: read_spec makes a PyRampSpec and
// to_core translates it. The function does both at once for a single run, while the class stores
// the first form and translates it when an assembler is asked for.
void fill_ops_assembly_ramp(nb::module_& m) {
  def(
      m, "generate_ramp",
      [](nb::handle part, nb::handle start, nb::handle end, nb::handle z_start, nb::handle z_end, nb::handle angle,
         nb::handle style, nb::handle amplitude, nb::handle state) {
        // Comes first, so the part is checked and exclusively borrowed before the remaining
        // arguments are read.
        PartRun run(part);
        const core_ramp::RampSpec spec = to_core(read_spec(start, end, z_start, z_end, angle, style, amplitude));
        // A named local because the core function receives its address; it has to live until that
        // call returns.
        const ops::State st = state_or_default(state);
        const auto poses = core_ramp::generate_ramp(run.face(), run.tracelet, spec, &st);
        return result(std::move(run.tracelet), poses);
      },
      nb::arg("part").none(), nb::arg("start").none(), nb::arg("end").none(), nb::arg("z_start").none(),
      nb::arg("z_end").none(), nb::arg("max_ramp_angle_deg").none() = 45.0, nb::arg("style").none() = "zigzag",
      nb::arg("lateral_amplitude").none() = 2.0, nb::arg("state").none() = nb::none(),
      nb::sig("def generate_ramp(part, start, end, z_start, z_end, max_ramp_angle_deg=45.0, style=\"zigzag\", "
              "lateral_amplitude=2.0, state=None)"),
      "Generate a ramp entry path.");

  nb::class_<PyRampSpec> cls(m, "RampSpec", "Parameters of the ramp assembler (straight or zig-zag ramped entry).");
  cls.def(
      "__init__",
      [](PyRampSpec* self, nb::handle start, nb::handle end, nb::handle z_start, nb::handle z_end, nb::handle angle,
         nb::handle style, nb::handle amplitude) {
        // Placement new builds the object in the memory of the Python instance. read_spec finishes
        // first, so a bad argument throws before anything is constructed there.
        new (self) PyRampSpec(read_spec(start, end, z_start, z_end, angle, style, amplitude));
      },
      nb::arg("start").none(), nb::arg("end").none(), nb::arg("z_start").none(), nb::arg("z_end").none(),
      nb::arg("max_ramp_angle_deg").none() = 45.0, nb::arg("style").none() = "zigzag",
      nb::arg("lateral_amplitude").none() = 2.0,
      nb::sig("def __init__(self, start, end, z_start, z_end, max_ramp_angle_deg=45.0, style=\"zigzag\", "
              "lateral_amplitude=2.0)"));
  cls.def_prop_ro("start", [](const PyRampSpec& s) { return to_py(s.start); }, "Start of the ramp line (x, y), mm.");
  cls.def_prop_ro("end", [](const PyRampSpec& s) { return to_py(s.end); }, "End of the ramp line (x, y), mm.");
  cls.def_ro("z_start", &PyRampSpec::z_start, "Z at the start of the descent, mm.");
  cls.def_ro("z_end", &PyRampSpec::z_end, "Z at the end of the descent, mm.");
  cls.def_ro("max_ramp_angle_deg", &PyRampSpec::max_ramp_angle_deg, "Steepest descent angle, degrees.");
  cls.def_ro("style", &PyRampSpec::style, "\"linear\" or \"zigzag\".");
  cls.def_ro("lateral_amplitude", &PyRampSpec::lateral_amplitude, "Sideways zig-zag amplitude, mm.");
  def_equality(cls, equal);
  finish_class(m, cls, "RampSpec", MOD);
  // The assembler gets its own translated copy of the spec, so it stays valid after the Python
  // object is gone.
  register_assembler_conversion(cls, [](nb::handle h) -> std::unique_ptr<ops::assembly::Assembler> {
    return std::make_unique<core_ramp::RampAssembler>(to_core(ready_cast<const PyRampSpec>(h)));
  });
}

}  // namespace tolvik::py
