// tolvik.ops.assembly.profile: the engagement-aware wall profiles and their
// spec class.
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <numbers>

#include "ops/assembly/profile/inner.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/assembly/motion_common.hpp"
#include "python/ops/ops_support.hpp"

namespace tolvik::py {

namespace {

namespace Pr = ops::assembly::profile;
using namespace motion_bind;

constexpr const char* MOD = "tolvik.ops.assembly.profile";

// The Python-side spec keeps kind and cut_direction as the texts the caller gave, so the
// attributes read back unchanged; to_core turns them into enums when an assembler is needed. The
// constructor fills this struct by position, so the order of the fields must match the list in
// bind_spec.
struct PyProfileSpec {
  std::string kind;
  double tool_radius, step_over, step_length, target_z, safe_z, wall_margin, stock_to_leave;
  std::string cut_direction;
  std::optional<geo::Point> start_pos;
  double tolerance;
  std::uint64_t expansion_batch_size;
  double engagement_area_threshold, engagement_angle_threshold, feed_reduction_factor;
  std::optional<std::string> trace_path;
};

std::optional<geo::Point> optional_point(const char* name, nb::handle h) {
  if (h.is_none()) return std::nullopt;
  return point2(name, h);
}

// Copies each field by value, so the core spec does not refer back to the Python object it came
// from. A field added to PyProfileSpec has to be added here, in equal and in the constructor as
// well.
Pr::ProfileSpec to_core(const PyProfileSpec& s) {
  Pr::ProfileSpec c;
  // The match is exact: "outer" gives Outer and any other text gives Inner, without an error at
  // this point.
  c.kind = s.kind == "outer" ? Pr::ProfileKind::Outer : Pr::ProfileKind::Inner;
  c.tool_radius = s.tool_radius;
  c.step_over = s.step_over;
  c.step_length = s.step_length;
  c.target_z = s.target_z;
  c.safe_z = s.safe_z;
  c.wall_margin = s.wall_margin;
  c.stock_to_leave = s.stock_to_leave;
  c.cut_direction = s.cut_direction == "cw" ? Pr::CutDirection::Clockwise : Pr::CutDirection::CounterClockwise;
  // The start is given in the plane and takes its height from target_z: (10, 4) with target_z -5
  // becomes (10, 4, -5). Without a start the core spec keeps its own initial value.
  if (s.start_pos) c.start_pos = geo::Point3{s.start_pos->x, s.start_pos->y, s.target_z};
  c.tolerance = s.tolerance;
  c.expansion_batch_size = s.expansion_batch_size;
  c.engagement_area_threshold = s.engagement_area_threshold;
  c.engagement_angle_threshold = s.engagement_angle_threshold;
  c.feed_reduction_factor = s.feed_reduction_factor;
  c.trace_path = s.trace_path;
  return c;
}

bool equal(const PyProfileSpec& a, const PyProfileSpec& b) {
  // Two absent starts are equal and one absent start is not equal to a present one. Comparing
  // has_value() first is what makes it valid to dereference b.start_pos once a.start_pos is known
  // to be set.
  const bool start_same =
      a.start_pos.has_value() == b.start_pos.has_value() && (!a.start_pos || same(*a.start_pos, *b.start_pos));
  // Numbers compare exactly, with no tolerance, so 0.1 + 0.2 and 0.3 make two specs differ. A spec
  // with a NaN field is not even equal to itself. The texts are compared as given, not by the enum
  // they map to.
  return a.kind == b.kind && same(a.tool_radius, b.tool_radius) && same(a.step_over, b.step_over) &&
         same(a.step_length, b.step_length) && same(a.target_z, b.target_z) && same(a.safe_z, b.safe_z) &&
         same(a.wall_margin, b.wall_margin) && same(a.stock_to_leave, b.stock_to_leave) &&
         a.cut_direction == b.cut_direction && start_same && same(a.tolerance, b.tolerance) &&
         a.expansion_batch_size == b.expansion_batch_size &&
         same(a.engagement_area_threshold, b.engagement_area_threshold) &&
         same(a.engagement_angle_threshold, b.engagement_angle_threshold) &&
         same(a.feed_reduction_factor, b.feed_reduction_factor) && a.trace_path == b.trace_path;
}

// ASCII letters only, as the comparison with "cw" needs.
std::string ascii_lower(std::string s) {
  // Works on bytes and ignores the locale: 'C' (67) becomes 67 - 65 + 97 = 99, which is 'c'. Bytes
  // outside A to Z, including those of multi-byte characters, pass through unchanged.
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// Carries the arguments of both profile functions to run_profile_call. The members share one type,
// so the compiler cannot notice two of them swapped in a braced list; callers must keep exactly
// this order. Handles own no reference, so the struct must not outlive the Python call that
// supplied them.
struct ProfileArgs {
  nb::handle tool_radius, step_over, step_length, target_z, safe_z, wall_margin, stock_to_leave, cut_feed_rate,
      cut_power, start_pos, cut_direction, engagement_area_threshold, engagement_angle_threshold, trace_path;
};

// The common body of profile_outer and profile_inner. It borrows the part, converts the arguments
// one statement at a time, runs the core function under signal checks and wraps the trace. The
// order of the statements decides which bad argument is reported when several are wrong.
nb::object run_profile_call(nb::handle part, Pr::ProfileKind kind, const ProfileArgs& a) {
  PartRun run(part);
  Pr::ProfileSpec spec;
  spec.kind = kind;
  spec.tool_radius = real("tool_radius", a.tool_radius);
  spec.step_over = real("step_over", a.step_over);
  spec.step_length = real("step_length", a.step_length);
  spec.target_z = real("target_z", a.target_z);
  spec.safe_z = real("safe_z", a.safe_z);
  spec.wall_margin = real("wall_margin", a.wall_margin);
  spec.stock_to_leave = real("stock_to_leave", a.stock_to_leave);
  ops::State state;
  // The feed rate is read as a 32-bit integer, while the power is a floating-point number.
  state.feed_rate = ops_class::i32("cut_feed_rate", a.cut_feed_rate);
  state.power = real("cut_power", a.cut_power);
  // Reads spec.target_z, so it has to stay below the line that sets it; otherwise the start would
  // get the wrong height.
  if (auto p = optional_point("start_pos", a.start_pos)) spec.start_pos = geo::Point3{p->x, p->y, spec.target_z};
  // Lowercasing first makes "CW", "Cw" and "cw" all select Clockwise. Any other text selects
  // CounterClockwise.
  spec.cut_direction = ascii_lower(text("cut_direction", a.cut_direction)) == "cw" ? Pr::CutDirection::Clockwise
                                                                                   : Pr::CutDirection::CounterClockwise;
  spec.engagement_area_threshold = real("engagement_area_threshold", a.engagement_area_threshold);
  spec.engagement_angle_threshold = real("engagement_angle_threshold", a.engagement_angle_threshold);
  spec.trace_path = ops_class::optional_name("trace_path", a.trace_path);
  // The two functions offer no arguments for these three settings. The values equal the defaults
  // of the ProfileSpec constructor, so a change to one place should be matched in the other to
  // keep both routes alike.
  spec.tolerance = 0.1;
  spec.expansion_batch_size = 20;
  spec.feed_reduction_factor = 0.5;
  // A pending signal stops the run once the tool has retracted; what its
  // handler raised (KeyboardInterrupt for Ctrl-C) reaches the caller.
  Interrupt interrupt;
  // The callback keeps a reference to the local interrupt, so it may be called only while this
  // function is running. A copy of spec must not be kept beyond the call.
  spec.cancel_check = [&interrupt] { return interrupt.check_signals(); };
  // The captures are by reference, and the tracelet is filled in place while the call returns just
  // the start and end poses.
  const auto poses = run_interruptible(interrupt, [&] {
    return kind == Pr::ProfileKind::Outer ? Pr::profile_outer(run.face(), run.tracelet, spec, state)
                                          : Pr::profile_inner(run.face(), run.tracelet, spec, state);
  });
  // The run object lives until the result has been built, so the part stays borrowed up to that
  // point. The tracelet is moved from here and must not be read afterwards.
  return result(std::move(run.tracelet), poses);
}

// Default of the engagement angle. The signature strings below spell the same double out as
// 3.141592653589793, so they must be edited by hand if the default changes.
constexpr double kPi = std::numbers::pi;

// Registers the class in steps that build on each other: constructor, read-only attributes,
// equality, module name, and last the conversion that lets a ProfileSpec stand in for a core
// assembler.
void bind_spec(nb::module_& m) {
  nb::class_<PyProfileSpec> cls(m, "ProfileSpec", "Parameters for the adaptive-profile assembler.");
  cls.def(
      "__init__",
      [](PyProfileSpec* self, nb::handle kind, nb::handle tool_radius, nb::handle step_over, nb::handle step_length,
         nb::handle target_z, nb::handle safe_z, nb::handle wall_margin, nb::handle stock_to_leave,
         nb::handle cut_direction, nb::handle start_pos, nb::handle tolerance, nb::handle expansion_batch_size,
         nb::handle area, nb::handle angle, nb::handle feed_reduction_factor, nb::handle trace_path) {
        // The instance memory exists already but holds no object yet, hence placement new rather
        // than assignment. A braced list is evaluated from left to right, so the arguments are
        // checked in the order of the signature. If one conversion throws, no PyProfileSpec has
        // been constructed.
        new (self) PyProfileSpec{text("kind", kind),
                                 real("tool_radius", tool_radius),
                                 real("step_over", step_over),
                                 real("step_length", step_length),
                                 real("target_z", target_z),
                                 real("safe_z", safe_z),
                                 real("wall_margin", wall_margin),
                                 real("stock_to_leave", stock_to_leave),
                                 text("cut_direction", cut_direction),
                                 optional_point("start_pos", start_pos),
                                 real("tolerance", tolerance),
                                 arg("expansion_batch_size", to_unsigned_int, expansion_batch_size),
                                 real("engagement_area_threshold", area),
                                 real("engagement_angle_threshold", angle),
                                 real("feed_reduction_factor", feed_reduction_factor),
                                 ops_class::optional_name("trace_path", trace_path)};
      },
      nb::arg("kind").none() = "inner", nb::arg("tool_radius").none() = 3.0, nb::arg("step_over").none() = 1.5,
      nb::arg("step_length").none() = 0.6, nb::arg("target_z").none() = -5.0, nb::arg("safe_z").none() = 2.0,
      nb::arg("wall_margin").none() = 0.0, nb::arg("stock_to_leave").none() = 0.0,
      nb::arg("cut_direction").none() = "ccw", nb::arg("start_pos").none() = nb::none(),
      nb::arg("tolerance").none() = 0.1, nb::arg("expansion_batch_size").none() = 20,
      nb::arg("engagement_area_threshold").none() = 0.0, nb::arg("engagement_angle_threshold").none() = kPi,
      nb::arg("feed_reduction_factor").none() = 0.5, nb::arg("trace_path").none() = nb::none(),
      nb::sig("def __init__(self, kind=\"inner\", tool_radius=3.0, step_over=1.5, step_length=0.6, target_z=-5.0, "
              "safe_z=2.0, wall_margin=0.0, stock_to_leave=0.0, cut_direction=\"ccw\", start_pos=None, "
              "tolerance=0.1, expansion_batch_size=20, engagement_area_threshold=0.0, "
              "engagement_angle_threshold=3.141592653589793, feed_reduction_factor=0.5, trace_path=None)"));
  // The attributes are read-only, so a changed spec means constructing a new one.
  cls.def_ro("kind", &PyProfileSpec::kind, "\"inner\" or \"outer\".");
  cls.def_ro("tool_radius", &PyProfileSpec::tool_radius, "Tool radius, mm.");
  cls.def_ro("step_over", &PyProfileSpec::step_over, "Step-over, mm.");
  cls.def_ro("step_length", &PyProfileSpec::step_length, "Step of the walk along the wall, mm.");
  cls.def_ro("target_z", &PyProfileSpec::target_z, "Cutting depth, mm.");
  cls.def_ro("safe_z", &PyProfileSpec::safe_z, "Retract height, mm.");
  cls.def_ro("wall_margin", &PyProfileSpec::wall_margin, "Added to the offset distance, mm.");
  cls.def_ro("stock_to_leave", &PyProfileSpec::stock_to_leave,
             "Added to the offset distance, mm; engagement control only when above 0.");
  cls.def_ro("cut_direction", &PyProfileSpec::cut_direction, "\"cw\" or \"ccw\".");
  // A property rather than def_ro, because the optional point has to appear in Python either as
  // None or as what to_py makes of it.
  cls.def_prop_ro(
      "start_pos",
      [](const PyProfileSpec& s) -> nb::object {
        if (!s.start_pos) return nb::none();
        return to_py(*s.start_pos);
      },
      "Optional start override (x, y).");
  cls.def_ro("tolerance", &PyProfileSpec::tolerance, "Snap and compaction tolerance, mm.");
  cls.def_ro("expansion_batch_size", &PyProfileSpec::expansion_batch_size, "Expansion batch size.");
  cls.def_ro("engagement_area_threshold", &PyProfileSpec::engagement_area_threshold,
             "Over-engagement area, mm^2; 0 or less selects the automatic value.");
  cls.def_ro("engagement_angle_threshold", &PyProfileSpec::engagement_angle_threshold,
             "Over-engagement angle, radians.");
  cls.def_ro("feed_reduction_factor", &PyProfileSpec::feed_reduction_factor,
             "Factor (0 to 1) by which the feed is reduced on over-engagement.");
  cls.def_ro("trace_path", &PyProfileSpec::trace_path, "Optional path of a binary trace file.");
  def_equality(cls, equal);
  finish_class(m, cls, "ProfileSpec", MOD);
  // Each conversion builds a new assembler from a copy of the values, owned by the returned
  // pointer, so it does not depend on how long the Python spec lives.
  register_assembler_conversion(cls, [](nb::handle h) -> std::unique_ptr<ops::assembly::Assembler> {
    return std::make_unique<Pr::ProfileAssembler>(to_core(ready_cast<const PyProfileSpec>(h)));
  });
}

}  // namespace

// Adds the two functions and the spec class to the module. Both functions end in run_profile_call
// and differ in the kind they pass, in the order of their parameters and in their defaults:
// profile_outer requires everything up to cut_power, profile_inner requires just the part.
void fill_ops_assembly_profile(nb::module_& m) {
  def(
      m, "profile_outer",
      [](nb::handle part, nb::handle tool_radius, nb::handle step_over, nb::handle step_length, nb::handle target_z,
         nb::handle safe_z, nb::handle wall_margin, nb::handle cut_feed_rate, nb::handle cut_power,
         nb::handle start_pos, nb::handle cut_direction, nb::handle stock_to_leave, nb::handle area, nb::handle angle,
         nb::handle trace_path) {
        // In this signature stock_to_leave comes after cut_direction, but ProfileArgs wants it
        // straight after wall_margin. The list below does that reordering, so it must not be
        // changed to follow the lambda's parameters.
        return run_profile_call(part, Pr::ProfileKind::Outer,
                                {tool_radius, step_over, step_length, target_z, safe_z, wall_margin, stock_to_leave,
                                 cut_feed_rate, cut_power, start_pos, cut_direction, area, angle, trace_path});
      },
      nb::arg("part").none(), nb::arg("tool_radius").none(), nb::arg("step_over").none(), nb::arg("step_length").none(),
      nb::arg("target_z").none(), nb::arg("safe_z").none(), nb::arg("wall_margin").none(),
      nb::arg("cut_feed_rate").none(), nb::arg("cut_power").none(), nb::arg("start_pos").none() = nb::none(),
      nb::arg("cut_direction").none() = "ccw", nb::arg("stock_to_leave").none() = 0.0,
      nb::arg("engagement_area_threshold").none() = 0.0, nb::arg("engagement_angle_threshold").none() = kPi,
      nb::arg("trace_path").none() = nb::none(),
      nb::sig("def profile_outer(part, tool_radius, step_over, step_length, target_z, safe_z, wall_margin, "
              "cut_feed_rate, cut_power, start_pos=None, cut_direction=\"ccw\", stock_to_leave=0.0, "
              "engagement_area_threshold=0.0, engagement_angle_threshold=3.141592653589793, trace_path=None)"),
      "Profile the outer boundary of a pocket.");
  def(
      m, "profile_inner",
      [](nb::handle part, nb::handle tool_radius, nb::handle step_over, nb::handle step_length, nb::handle target_z,
         nb::handle safe_z, nb::handle wall_margin, nb::handle stock_to_leave, nb::handle cut_feed_rate,
         nb::handle cut_power, nb::handle start_pos, nb::handle cut_direction, nb::handle area, nb::handle angle,
         nb::handle trace_path) {
        // Here the parameters after part already stand in the order of ProfileArgs, so they pass
        // straight through.
        return run_profile_call(part, Pr::ProfileKind::Inner,
                                {tool_radius, step_over, step_length, target_z, safe_z, wall_margin, stock_to_leave,
                                 cut_feed_rate, cut_power, start_pos, cut_direction, area, angle, trace_path});
      },
      nb::arg("part").none(), nb::arg("tool_radius").none() = 3.0, nb::arg("step_over").none() = 1.5,
      nb::arg("step_length").none() = 0.6, nb::arg("target_z").none() = -5.0, nb::arg("safe_z").none() = 2.0,
      nb::arg("wall_margin").none() = 0.0, nb::arg("stock_to_leave").none() = 0.0,
      nb::arg("cut_feed_rate").none() = 1000, nb::arg("cut_power").none() = 0.0,
      nb::arg("start_pos").none() = nb::none(), nb::arg("cut_direction").none() = "ccw",
      nb::arg("engagement_area_threshold").none() = 0.0, nb::arg("engagement_angle_threshold").none() = kPi,
      nb::arg("trace_path").none() = nb::none(),
      nb::sig("def profile_inner(part, tool_radius=3.0, step_over=1.5, step_length=0.6, target_z=-5.0, safe_z=2.0, "
              "wall_margin=0.0, stock_to_leave=0.0, cut_feed_rate=1000, cut_power=0.0, start_pos=None, "
              "cut_direction=\"ccw\", engagement_area_threshold=0.0, engagement_angle_threshold=3.141592653589793, "
              "trace_path=None)"),
      "Profile the inner boundary of a pocket, around islands.");
  bind_spec(m);
}

}  // namespace tolvik::py
