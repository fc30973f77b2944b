// tolvik.ops.assembly.wavefront: inside-out wavefront clearing and its spec class.
#include "ops/assembly/wavefront.hpp"

#include <cstdio>

#include "lib/prof.hpp"
#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/assembly/motion_common.hpp"
#include "python/ops/ops_support.hpp"

namespace tolvik::py {

namespace {

namespace core_wavefront = ops::assembly::wavefront;
using namespace motion_bind;

constexpr const char* MOD = "tolvik.ops.assembly.wavefront";

// Converts the four Python values in one place, so that the free function and the class
// constructor read them alike. The braced list fills the spec by position, so its order must match
// the order in which the spec takes its values. It also fixes the order of evaluation: with a bad
// step_over and a bad z, the error for step_over is raised.
core_wavefront::AdaptiveWavefrontSpec read_spec(nb::handle step_over, nb::handle z, nb::handle area_tolerance,
                                   nb::handle precision) {
  return {real("step_over", step_over), real("z", z), real("area_tolerance", area_tolerance),
          real("precision", precision)};
}

// Handed to def_equality below. A parameter added to the spec must be added here too, or two specs
// that differ in it alone would compare equal.
bool equal(const core_wavefront::AdaptiveWavefrontSpec& a, const core_wavefront::AdaptiveWavefrontSpec& b) {
  return same(a.step_over, b.step_over) && same(a.z, b.z) && same(a.area_tolerance, b.area_tolerance) &&
         same(a.precision, b.precision);
}

}  // namespace

void fill_ops_assembly_wavefront(nb::module_& m) {
  // The arguments are plain handles marked .none(), so None and values of a wrong type get as far
  // as the helpers called here, and these convert or refuse them rather than nanobind's signature
  // matching.
  def(
      m, "adaptive_wavefronts",
      [](nb::handle part, nb::handle step_over, nb::handle z, nb::handle area_tolerance, nb::handle precision,
         nb::handle cut_feed_rate, nb::handle cut_power, nb::handle profile) {
        PartRun run(part);
        const core_wavefront::AdaptiveWavefrontSpec spec = read_spec(step_over, z, area_tolerance, precision);
        ops::State state;
        state.feed_rate = ops_class::i32("cut_feed_rate", cut_feed_rate);
        state.power = real("cut_power", cut_power);
        const bool report = ops_class::flag("profile", profile);
        // Lives until the lambda returns, so it spans both the clearing run and the report printed
        // below.
        const lib::ProfOn timing(report);
        const auto poses = core_wavefront::adaptive_wavefronts(run.face(), run.tracelet, spec, state);
        if (report) {
          lib::prof_report();
          // C stdio keeps its own buffer, apart from Python's sys.stdout; the flush writes out
          // what it holds before the caller prints anything more.
          std::fflush(stdout);
        }
        // The tracelet passed to the clearing call is moved out here, so nothing may read it from
        // run afterwards.
        return result(std::move(run.tracelet), poses);
      },
      nb::arg("part").none(), nb::arg("step_over").none() = 2.0, nb::arg("z").none() = 0.0,
      nb::arg("area_tolerance").none() = 1.0, nb::arg("precision").none() = 0.0, nb::arg("cut_feed_rate").none() = 1200,
      nb::arg("cut_power").none() = 1.0, nb::arg("profile").none() = false,
      nb::sig("def adaptive_wavefronts(part, step_over=2.0, z=0.0, area_tolerance=1.0, precision=0.0, "
              "cut_feed_rate=1200, cut_power=1.0, profile=False)"),
      "Clear a pocket from the inside out in growing wavefronts.");

  nb::class_<core_wavefront::AdaptiveWavefrontSpec> cls(m, "AdaptiveWavefrontSpec",
                                           "Parameters for the inside-out adaptive wavefront assembler.");
  cls.def(
      "__init__",
      [](core_wavefront::AdaptiveWavefrontSpec* self, nb::handle step_over, nb::handle z, nb::handle area_tolerance,
         nb::handle precision) {
        // nanobind passes raw storage as self, so the spec is built in place. If a conversion
        // throws, no spec has been constructed there.
        new (self) core_wavefront::AdaptiveWavefrontSpec(read_spec(step_over, z, area_tolerance, precision));
      },
      nb::arg("step_over").none() = 2.0, nb::arg("z").none() = 0.0, nb::arg("area_tolerance").none() = 1.0,
      nb::arg("precision").none() = 0.0,
      nb::sig("def __init__(self, step_over=2.0, z=0.0, area_tolerance=1.0, precision=0.0)"));
  cls.def_ro("step_over", &core_wavefront::AdaptiveWavefrontSpec::step_over, "Spacing of the seed circles and growth per wave, mm.");
  cls.def_ro("z", &core_wavefront::AdaptiveWavefrontSpec::z, "Height of every generated command, mm.");
  cls.def_ro("area_tolerance", &core_wavefront::AdaptiveWavefrontSpec::area_tolerance,
             "Smallest area of an emitted contour and of a wave's growth, mm^2.");
  cls.def_ro("precision", &core_wavefront::AdaptiveWavefrontSpec::precision,
             "Above 0: resampling step of the contours and frontier tolerance, mm.");
  def_equality(cls, equal);
  finish_class(m, cls, "AdaptiveWavefrontSpec", MOD);
  // Each conversion builds a new WavefrontAssembler from the spec and hands its ownership on
  // through the unique_ptr.
  register_assembler_conversion(cls, [](nb::handle h) -> std::unique_ptr<ops::assembly::Assembler> {
    return std::make_unique<core_wavefront::WavefrontAssembler>(ready_cast<const core_wavefront::AdaptiveWavefrontSpec>(h));
  });
}

}  // namespace tolvik::py
