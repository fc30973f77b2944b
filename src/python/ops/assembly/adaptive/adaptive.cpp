// tolvik.ops.assembly.adaptive: the tool model, the spec class and the
// target cut area per distance.
#include "python/ops/assembly/adaptive/adaptive.hpp"

#include <nanobind/stl/string.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "ops/assembly/adaptive/adaptive_clearing.hpp"
#include "ops/assembly/adaptive/tool.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/assembly/common.hpp"
#include "python/ops/assembly/motion_common.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/part/part_bind.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"
#include "ops/cut/stepper.hpp"
#include "python/bind/borrow.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/bind/sequence.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py {

namespace core_adaptive = ops::assembly::adaptive;
using core_adaptive::tool::Tool;

namespace {

// Binds adaptive clearing to Python along two routes. A caller can run adaptive_clearing directly
// with plain arguments, or build an AdaptiveClearingSpec, which adaptive_spec_into_core later
// turns into the input of the core assembler. Both routes fill the same core spec field by field,
// so a new parameter has to be added to each. The Tool class exposes the steering state by itself,
// with borrows around each access. fill_ops_assembly_adaptive is the entry that registers these on
// the module.
constexpr const char* MOD = "tolvik.ops.assembly.adaptive";

// The Python face of the spec: the core fields as given, the cutting
// direction as its text.
struct PyAdaptiveSpec {
  // These defaults appear again in the __init__ binding and in its signature text. __init__
  // overwrites each field except the three optionals, so Python callers get the binding's numbers;
  // keep the copies equal.
  double tool_radius = 3.0;
  double step_over = 1.5;
  double step_length = 0.6;
  double target_z = -5.0;
  double safe_z = 2.0;
  double max_deflection_deg = 30.0;
  double wall_margin = 0.0;
  double area_tolerance = 1.0;
  // Kept as the caller's text. It is turned into a flag only when the spec is converted for the
  // core.
  std::string cut_direction = "ccw";
  // Holds x and y only; the conversion to the core spec adds target_z as the height.
  std::optional<geo::Point> start_pos;
  std::optional<double> start_heading;
  std::uint64_t expansion_batch_size = 20;
  std::optional<std::string> trace_path;
  double tolerance = 0.1;

  // Compares field by field, optionals included. A NaN in a double field makes a spec unequal even
  // to itself.
  bool operator==(const PyAdaptiveSpec&) const = default;
};

// Does not treat None as a default. Optional arguments are tested with is_none by the caller
// before they get here.
double number(const char* name, nb::handle h) { return arg(name, to_float, h); }

std::string text(const char* name, nb::handle h) { return arg(name, to_text, h); }

// Tests presence and not value, so a stored 0.0 comes back as 0.0 and only an empty optional
// becomes None.
nb::object optional_py(const std::optional<double>& v) { return v ? nb::object(nb::float_(*v)) : nb::none(); }

// Puts Tool in a submodule of its own. Bodies that only read the tool open with a SharedBorrow and
// those that change it with an ExclusiveBorrow, both keyed by the object's address. A new method
// must take the one that matches its access, before it touches a field.
void bind_tool(nb::module_& adaptive) {
  nb::module_ m = new_module("tool");
  nb::class_<Tool>(m, "Tool",
                   "Cutting-tool state for adaptive clearing.\n\n"
                   "Holds the tool centre position, heading and radius, the steering predictor and\n"
                   "the gyroscope buffer of recent travel directions whose mean gives the smoothed\n"
                   "heading; feed it direction vectors with push_gyro between solver steps.")
      .def(
          "__init__",
          [](Tool* self, nb::handle pos, nb::handle heading, nb::handle radius) {
            const geo::Point3 p = arg("pos", to_point3d, pos);
            const double h = number("heading", heading);
            // The radius is converted as an argument of make, so all three conversions are done
            // before the Tool is constructed. A bad value throws while self is still unbuilt.
            new (self) Tool(Tool::make(p, h, number("radius", radius)));
          },
          nb::arg("pos").none(), nb::arg("heading").none(), nb::arg("radius").none(),
          nb::sig("def __init__(self, pos, heading, radius)"))
      .def_prop_rw(
          "pos",
          [](const Tool& t) {
            SharedBorrow b(&t);
            return to_py(t.pos);
          },
          [](Tool& t, nb::handle v) {
            // Held to the end of the scope, so it covers the conversion as well as the write. If
            // the conversion throws, pos keeps its old value.
            ExclusiveBorrow b(&t);
            t.pos = arg("pos", to_point3d, v);
          },
          nb::arg("value").none(), "The tool centre (x, y, z) in mm.")
      .def_prop_rw(
          "heading",
          [](const Tool& t) {
            SharedBorrow b(&t);
            return t.heading;
          },
          [](Tool& t, nb::handle v) {
            ExclusiveBorrow b(&t);
            // Writes the field alone. The history keeps its older directions, so smoothed_heading
            // does not follow this change until reset_gyro refills the history.
            t.heading = number("heading", v);
          },
          nb::arg("value").none(), "The current heading in radians; setting it leaves the direction history.")
      .def_prop_ro(
          "radius",
          [](const Tool& t) {
            SharedBorrow b(&t);
            return t.radius;
          },
          "The tool radius in mm.")
      .def(
          "smoothed_heading",
          [](const Tool& t) {
            SharedBorrow b(&t);
            return t.smoothed_heading();
          },
          nb::sig("def smoothed_heading(self)"), "The heading of the mean of the counted direction vectors.")
      .def(
          "push_gyro",
          [](Tool& t, nb::handle dir) {
            ExclusiveBorrow b(&t);
            // The conversion runs before the push, so a bad dir adds nothing to the history.
            t.push_gyro(arg("dir", to_point2d, dir));
          },
          nb::arg("dir").none(), nb::sig("def push_gyro(self, dir)"),
          "Push a travel direction (dx, dy), unnormalised, as the newest history slot.")
      .def(
          "reset_gyro",
          [](Tool& t) {
            ExclusiveBorrow b(&t);
            t.reset_gyro();
          },
          nb::sig("def reset_gyro(self)"),
          "Refill the history with the current heading, counting one slot, and zero the predictor.")
      .def(
          "update_predictor",
          [](Tool& t, nb::handle delta) {
            ExclusiveBorrow b(&t);
            // By the formula in the docstring, starting from a predictor of 0, a delta of 0.4
            // gives 0.2 and a second delta of 0.4 gives 0.3: older angles fade by half at each
            // call.
            t.update_predictor(number("delta", delta));
          },
          nb::arg("delta").none(), nb::sig("def update_predictor(self, delta)"),
          "Blend a steering angle into the predictor: 0.5 * delta + 0.5 * predictor.")
      .def(
          "predicted_angle",
          [](const Tool& t, nb::handle max_deflection) {
            SharedBorrow b(&t);
            // A negative limit is refused because it would turn the range round: -1 would mean a
            // lower bound of 0.5 and an upper bound of -0.5. A limit of 1 allows -0.5 to 0.5, half
            // of it to each side.
            return t.predicted_angle(non_negative("max_deflection", number("max_deflection", max_deflection)));
          },
          nb::arg("max_deflection").none(), nb::sig("def predicted_angle(self, max_deflection)"),
          "The predictor clamped to [-max_deflection / 2, +max_deflection / 2].")
      .def(
          "raw_predictor",
          [](const Tool& t) {
            SharedBorrow b(&t);
            return t.raw_predictor();
          },
          nb::sig("def raw_predictor(self)"), "The predictor, unclamped.")
      .def("__repr__", [](const Tool& t) {
        SharedBorrow b(&t);
        char buf[200];
        // The size argument bounds the write. %.3f prints every integer digit, so very large
        // coordinates can make the text longer than the buffer, and it is then cut short.
        std::snprintf(buf, sizeof buf, "Tool(pos=(%.3f,%.3f,%.3f), heading=%.3f, radius=%.3f)", t.pos.x, t.pos.y,
                      t.pos.z, t.heading, t.radius);
        return std::string(buf);
      });
  added_class(m, "Tool");
  // new_module got only the short name, so the full dotted path is set here. It must equal the
  // name given to enter_sys_modules below, so that looking the class up by module and name finds
  // it.
  nb::type<Tool>().attr("__module__") = "tolvik.ops.assembly.adaptive.tool";
  add_submodule(adaptive, m);
  enter_sys_modules("tolvik.ops.assembly.adaptive.tool", m);
}

// Registers the spec as a class that is read-only from Python: __init__ fills the fields and the
// properties only read them. The last call connects the class to the core by telling it how to
// become an assembler.
void bind_spec(nb::module_& m) {
  using PS = PyAdaptiveSpec;
  auto cls = transform::spec_class<PS>(m, MOD, "AdaptiveClearingSpec", "Parameters for the adaptive-clearing assembler.");
  cls.def(
      "__init__",
      [](PS* self, nb::handle tool_radius, nb::handle step_over, nb::handle step_length, nb::handle target_z,
         nb::handle safe_z, nb::handle max_deflection_deg, nb::handle wall_margin, nb::handle area_tolerance,
         nb::handle cut_direction, nb::handle start_pos, nb::handle start_heading, nb::handle expansion_batch_size,
         nb::handle trace_path, nb::handle tolerance) {
        // Filled as a local and moved into self at the end, so a conversion that throws leaves
        // nothing constructed there.
        PS s;
        s.tool_radius = number("tool_radius", tool_radius);
        s.step_over = number("step_over", step_over);
        s.step_length = number("step_length", step_length);
        s.target_z = number("target_z", target_z);
        s.safe_z = number("safe_z", safe_z);
        s.max_deflection_deg = number("max_deflection_deg", max_deflection_deg);
        s.wall_margin = number("wall_margin", wall_margin);
        s.area_tolerance = number("area_tolerance", area_tolerance);
        s.cut_direction = text("cut_direction", cut_direction);
        // None leaves the optional empty. A given position must have exactly two numbers, taken as
        // x and then y.
        if (!start_pos.is_none()) {
          const auto p = arg("start_pos", to_exact_tuple<2>, start_pos);
          s.start_pos = geo::Point{p[0], p[1]};
        }
        if (!start_heading.is_none()) s.start_heading = number("start_heading", start_heading);
        s.expansion_batch_size = arg("expansion_batch_size", to_u64, expansion_batch_size);
        if (!trace_path.is_none()) s.trace_path = text("trace_path", trace_path);
        s.tolerance = number("tolerance", tolerance);
        new (self) PS(std::move(s));
      },
      nb::arg("tool_radius").none() = nb::float_(3.0), nb::arg("step_over").none() = nb::float_(1.5),
      nb::arg("step_length").none() = nb::float_(0.6), nb::arg("target_z").none() = nb::float_(-5.0),
      nb::arg("safe_z").none() = nb::float_(2.0), nb::arg("max_deflection_deg").none() = nb::float_(30.0),
      nb::arg("wall_margin").none() = nb::float_(0.0), nb::arg("area_tolerance").none() = nb::float_(1.0),
      nb::arg("cut_direction").none() = nb::str("ccw"), nb::arg("start_pos").none() = nb::none(),
      nb::arg("start_heading").none() = nb::none(), nb::arg("expansion_batch_size").none() = nb::int_(20),
      nb::arg("trace_path").none() = nb::none(), nb::arg("tolerance").none() = nb::float_(0.1),
      nb::sig("def __init__(self, tool_radius=3.0, step_over=1.5, step_length=0.6, target_z=-5.0, safe_z=2.0, "
              "max_deflection_deg=30.0, wall_margin=0.0, area_tolerance=1.0, cut_direction='ccw', start_pos=None, "
              "start_heading=None, expansion_batch_size=20, trace_path=None, tolerance=0.1)"));
  cls.def_ro("tool_radius", &PS::tool_radius);
  cls.def_ro("step_over", &PS::step_over);
  cls.def_ro("step_length", &PS::step_length);
  cls.def_ro("target_z", &PS::target_z);
  cls.def_ro("safe_z", &PS::safe_z);
  cls.def_ro("max_deflection_deg", &PS::max_deflection_deg);
  cls.def_ro("wall_margin", &PS::wall_margin);
  cls.def_ro("area_tolerance", &PS::area_tolerance);
  cls.def_ro("cut_direction", &PS::cut_direction, "Cutting direction: \"cw\" (clockwise) or \"ccw\" (counter-clockwise).");
  cls.def_prop_ro(
      "start_pos",
      [](const PS& s) -> nb::object {
        // Tests whether a point is stored, so a start at (0, 0) is returned as a point and not as
        // None.
        if (!s.start_pos) return nb::none();
        return to_py(*s.start_pos);
      },
      "Optional override of the start (x, y).");
  cls.def_prop_ro(
      "start_heading", [](const PS& s) { return optional_py(s.start_heading); });
  cls.def_ro("expansion_batch_size", &PS::expansion_batch_size);
  cls.def_prop_ro(
      "trace_path",
      [](const PS& s) -> nb::object {
        if (!s.trace_path) return nb::none();
        // Built from pointer and length, so text after an embedded null byte is kept.
        return nb::str(s.trace_path->c_str(), s.trace_path->size());
      },
      "Optional path to write a binary trace file.");
  cls.def_ro("tolerance", &PS::tolerance);
  // The converter builds a core spec from the Python object and moves it into a new assembler
  // owned by the caller. The spec is made of copies, so the assembler does not depend on the
  // Python object afterwards.
  register_assembler_conversion(cls, [](nb::handle h) -> std::unique_ptr<ops::assembly::Assembler> {
    return std::make_unique<core_adaptive::AdaptiveClearingAssembler>(adaptive_spec_into_core("spec", h));
  });
}

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string s) {
  // Works on the by-value copy, so the caller's string is unchanged. The comparison is on plain
  // bytes and does not depend on the locale: "CCW" becomes "ccw", and bytes outside A to Z stay as
  // they are.
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// Runs one clearing from plain arguments. The arguments are converted first, then the part is
// borrowed exclusively and its face fetched, then the core runs with a poll for signals and, if
// asked for, progress callbacks. The recorded tracelet is returned with the start and end of the
// run. With this order a bad argument ends the call before the face is fetched for writing.
nb::object run_adaptive_clearing(nb::handle part, nb::handle tool_radius, nb::handle step_over,
                                 nb::handle step_length, nb::handle target_z, nb::handle safe_z,
                                 nb::handle max_deflection_deg, nb::handle wall_margin, nb::handle area_tolerance,
                                 nb::handle cut_feed_rate, nb::handle cut_power, nb::handle start_pos,
                                 nb::handle start_heading, nb::handle expansion_batch_size, nb::handle profile,
                                 nb::handle trace_path, nb::handle cut_direction, nb::handle on_progress,
                                 nb::handle batch_size) {
  using assembly_args::bool_arg;
  using assembly_args::float_arg;
  const ops_part::PartRef ref = ops_part::part_arg("part", part);
  core_adaptive::AdaptiveClearingSpec spec;
  spec.tool_radius = float_arg("tool_radius", tool_radius);
  spec.step_over = float_arg("step_over", step_over);
  spec.step_length = float_arg("step_length", step_length);
  spec.target_z = float_arg("target_z", target_z);
  spec.safe_z = float_arg("safe_z", safe_z);
  spec.max_deflection_deg = float_arg("max_deflection_deg", max_deflection_deg);
  spec.wall_margin = float_arg("wall_margin", wall_margin);
  spec.area_tolerance = float_arg("area_tolerance", area_tolerance);
  // Feed rate and power travel beside the spec in a State and are not part of it.
  ops::State state;
  state.feed_rate = ops_class::i32("cut_feed_rate", cut_feed_rate);
  state.power = float_arg("cut_power", cut_power);
  if (!start_pos.is_none()) {
    const auto p = arg("start_pos", to_exact_tuple<2>, start_pos);
    // The height is read from the spec, so target_z must be set before this line. With the default
    // target_z, start_pos=(5, 7) becomes (5, 7, -5).
    spec.start_pos = geo::Point3{p[0], p[1], spec.target_z};
  }
  if (!start_heading.is_none()) spec.start_heading = float_arg("start_heading", start_heading);
  spec.expansion_batch_size = arg("expansion_batch_size", to_u64, expansion_batch_size);
  const bool want_profile = bool_arg("profile", profile);
  if (!trace_path.is_none()) spec.trace_path = text("trace_path", trace_path);
  // Only "cw", in any letter case, selects clockwise. "CW" gives false; "ccw" and any other text
  // give true, without an error.
  spec.ccw = ascii_lower(text("cut_direction", cut_direction)) != "cw";
  const std::uint64_t flush_every = arg("batch_size", to_u64, batch_size);
  // Fixed because this function takes no tolerance argument. The spec class has one, with the same
  // default of 0.1.
  spec.tolerance = 0.1;
  // A KeyboardInterrupt (or another non-Exception) raised by on_progress, and
  // anything a signal handler raises, stops the run at its next poll and
  // reaches the caller.
  auto interrupt = std::make_shared<Interrupt>();
  // Captured by value, so the spec shares ownership of the Interrupt. The progress callback does
  // the same, and both report to the one object that run_interruptible is given.
  spec.cancel_check = [interrupt] { return interrupt->check_signals(); };
  // Placed ahead of the borrow, so a step length it refuses ends the call before the part is held.
  ops::cut::stepper::check_step_length(spec.step_length);

  // Lasts until the function returns, so calls to on_progress also happen while the part is held
  // exclusively.
  ExclusiveBorrow borrow(ref.borrow_key);
  ops::assembly::Tracelet tracelet;
  // With None the tracelet stays as default-built, and no Python function is called for progress.
  if (!on_progress.is_none()) {
    // Takes a counted reference. The callback is stored in the tracelet, and a bare handle would
    // not keep the Python function alive.
    nb::object callback = nb::borrow(on_progress);
    tracelet = ops::assembly::Tracelet::with_callback(
        [callback, interrupt](ops::assembly::ProgressEvent event) {
          try {
            callback(progress_event_to_py(std::move(event)));
          } catch (nb::python_error& e) {
            // Handled here so that a Python error does not unwind through the core from inside a
            // progress report.
            interrupt->absorb(e);
          } catch (const std::exception&) {
          }
        },
        static_cast<std::size_t>(flush_every));
  }
  // Fetched only under the exclusive borrow above. The run changes it through this reference, so
  // the borrow must outlast the run.
  auto& face = ref.part->face_mut(std::string());
  // A scope object that lives until the return, so both the run and the report below fall within
  // its lifetime.
  const lib::ProfOn timing(want_profile);
  const core_adaptive::ClearingRun run =
      run_interruptible(*interrupt, [&] { return core_adaptive::adaptive_clearing(face, tracelet, spec, state); });
  // PyErr_WarnEx returns non-zero when the warning filters turn the warning into an error. The
  // Python error is then already set, python_error picks it up, and the result of the run is
  // dropped.
  if (!run.cap_warning.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, run.cap_warning.c_str(), 1) != 0)
    throw nb::python_error();
  if (want_profile) lib::prof_report();
  // Moves the tracelet out, so this has to be its last use.
  return motion_bind::result(std::move(tracelet), {run.start, run.end});
}

}  // namespace

// Checks the type, then copies the Python-side fields into a core spec that shares nothing with
// the object. Unlike run_adaptive_clearing, it sets no cancel_check, so that member keeps the
// core's default. A field added to PyAdaptiveSpec has no effect on the core until it is copied
// here too.
core_adaptive::AdaptiveClearingSpec adaptive_spec_into_core(const char* name, nb::handle spec) {
  const PyAdaptiveSpec& s = arg(
      name,
      [](nb::handle o) -> const PyAdaptiveSpec& {
        if (!nb::isinstance<PyAdaptiveSpec>(o)) raise_type_error(not_instance_message(o, "AdaptiveClearingSpec"));
        // Returned by reference, so s reads the fields in place, and spec has to stay alive until
        // the copying is done.
        return ready_cast<const PyAdaptiveSpec>(o);
      },
      spec);
  core_adaptive::AdaptiveClearingSpec c;
  // The core start is a 3D point, so target_z supplies the height: (1, 2) with a target_z of -5
  // gives (1, 2, -5). Without a start the core member is left untouched.
  if (s.start_pos) c.start_pos = geo::Point3{s.start_pos->x, s.start_pos->y, s.target_z};
  c.start_heading = s.start_heading;
  c.trace_path = s.trace_path;
  c.tool_radius = s.tool_radius;
  c.step_over = s.step_over;
  c.step_length = s.step_length;
  c.target_z = s.target_z;
  c.safe_z = s.safe_z;
  c.max_deflection_deg = s.max_deflection_deg;
  c.wall_margin = s.wall_margin;
  c.area_tolerance = s.area_tolerance;
  c.expansion_batch_size = s.expansion_batch_size;
  c.tolerance = s.tolerance;
  // The direction text is interpreted at this point and not when the Python spec is built.
  c.ccw = core_adaptive::ccw_from_cut_direction(s.cut_direction);
  return c;
}

void fill_ops_assembly_adaptive(nb::module_& adaptive) {
  bind_spec(adaptive);
  // nanobind pairs the nb::arg entries with the parameters by position, and the parameters are all
  // plain handles. An entry out of order would still compile but would send a value to the wrong
  // parameter. The defaults are repeated in the signature text, so change both together.
  def(adaptive, "adaptive_clearing", run_adaptive_clearing, nb::arg("part").none(),
      nb::arg("tool_radius").none() = nb::float_(3.0), nb::arg("step_over").none() = nb::float_(1.5),
      nb::arg("step_length").none() = nb::float_(0.6), nb::arg("target_z").none() = nb::float_(-5.0),
      nb::arg("safe_z").none() = nb::float_(2.0), nb::arg("max_deflection_deg").none() = nb::float_(30.0),
      nb::arg("wall_margin").none() = nb::float_(0.0), nb::arg("area_tolerance").none() = nb::float_(1.0),
      nb::arg("cut_feed_rate").none() = nb::int_(1200), nb::arg("cut_power").none() = nb::float_(1.0),
      nb::arg("start_pos").none() = nb::none(), nb::arg("start_heading").none() = nb::none(),
      nb::arg("expansion_batch_size").none() = nb::int_(20), nb::arg("profile").none() = nb::bool_(false),
      nb::arg("trace_path").none() = nb::none(), nb::arg("cut_direction").none() = nb::str("ccw"),
      nb::arg("on_progress").none() = nb::none(), nb::arg("batch_size").none() = nb::int_(128),
      nb::sig("def adaptive_clearing(part, tool_radius=3.0, step_over=1.5, step_length=0.6, target_z=-5.0, "
              "safe_z=2.0, max_deflection_deg=30.0, wall_margin=0.0, area_tolerance=1.0, cut_feed_rate=1200, "
              "cut_power=1.0, start_pos=None, start_heading=None, expansion_batch_size=20, profile=False, "
              "trace_path=None, cut_direction='ccw', on_progress=None, batch_size=128)"),
      "Clear a pocket adaptively with controlled engagement.");
  def(
      adaptive, "target_area_per_distance",
      [](nb::handle radius, nb::handle advance, nb::handle step_length) {
        // The radius is checked for NaN before the other two arguments are converted, so its error
        // comes first.
        const double r = not_nan("radius", number("radius", radius));
        const double a = number("advance", advance);
        return core_adaptive::target_area_per_distance(r, a, number("step_length", step_length));
      },
      nb::arg("radius").none(), nb::arg("advance").none(), nb::arg("step_length").none(),
      nb::sig("def target_area_per_distance(radius, advance, step_length)"),
      "Target cut-area per unit distance for the engagement solver.\n\n"
      ":param radius: Tool radius in mm.\n"
      ":param advance: Step-over distance in mm.\n"
      ":param step_length: Forward step length in mm.\n"
      ":returns: Target area per distance (mm).");
  // Tool becomes a submodule of adaptive, while the spec and the two functions above sit on
  // adaptive itself.
  bind_tool(adaptive);
  register_adaptive_resume(adaptive);
  register_adaptive_routing(adaptive);
}

}  // namespace tolvik::py
