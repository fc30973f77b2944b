// The builders and editors of tolvik.ops.Ops: moves, curves, scan lines, state
// commands, markers, whole-list edits and attached states.
#include <nanobind/stl/string.h>

#include <cmath>
#include <string>

#include "python/bind/convert.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/vocabulary.hpp"

namespace tolvik::py::ops_class {

namespace {

using ops::State;

// Arguments may be None-valued handles; each method converts its own.
auto a(const char* name) { return nb::arg(name).none(); }

// Binds the methods that build and edit a command sequence. Those that change it follow one
// pattern: take an exclusive borrow, convert the Python arguments under their names, then make the
// core call, so an argument that fails to convert leaves the sequence as it was. The two small
// templates supply this pattern for methods with no argument or one, and the rest spell it out.
// Methods that derive a new sequence take a shared borrow instead and leave the source unchanged.
template <class F>
void def_noarg(nb::class_<Ops>& cls, const char* name, F fn, const char* sig, const char* doc) {
  cls.def(
      name,
      [fn](Ops& self) {
        // The callable is captured by value because this lambda runs long after the binding helper
        // has returned and its parameters are gone.
        ExclusiveBorrow b(&self);
        fn(self);
      },
      nb::sig(sig), doc);
}

// Passes the argument name on to fn so that the converter can name it in its error. The name is
// kept as a bare pointer and not copied, so callers must pass text that lives as long as the
// binding, such as a string literal.
template <class F>
void def_one(nb::class_<Ops>& cls, const char* name, const char* arg_name, F fn, const char* sig, const char* doc) {
  cls.def(
      name,
      [fn, arg_name](Ops& self, nb::handle v) {
        // Taken before the conversion, so the borrow covers both reading the argument and the
        // edit, and it ends on return or when an exception passes through.
        ExclusiveBorrow b(&self);
        fn(self, arg_name, v);
      },
      a(arg_name), nb::sig(sig), doc);
}

}  // namespace

void bind_build(nb::class_<Ops>& cls) {
  cls.def(
      "move_to",
      [](Ops& self, nb::handle x, nb::handle y, nb::handle z, nb::handle ex) {
        ExclusiveBorrow b(&self);
        // The coordinates are converted in separate declarators because C++ leaves the evaluation
        // order of call arguments open. This way x is checked before y and y before z, and with
        // several bad values the error names the first.
        double vx = real("x", x), vy = real("y", y), vz = real("z", z);
        self.move_to(vx, vy, vz, extra("extra", ex));
      },
      a("x"), a("y"), a("z") = 0.0, a("extra") = nb::none(), nb::sig("def move_to($self, x, y, z=0.0, extra=None)"),
      "Add a rapid (non-cutting) move to the given coordinates.\n\n"
      ":param x: Target x.\n:param y: Target y.\n:param z: Target z.\n"
      ":param extra: Optional extra-axis values keyed by ``Axis`` or axis letter.\n:complexity: O(1) amortised");
  cls.def(
      "line_to",
      [](Ops& self, nb::handle x, nb::handle y, nb::handle z, nb::handle ex) {
        ExclusiveBorrow b(&self);
        double vx = real("x", x), vy = real("y", y), vz = real("z", z);
        // The extra axes are converted inside the call. That is the one conversion left there, so
        // it still comes after the coordinates.
        self.line_to(vx, vy, vz, extra("extra", ex));
      },
      a("x"), a("y"), a("z") = 0.0, a("extra") = nb::none(), nb::sig("def line_to($self, x, y, z=0.0, extra=None)"),
      "Add a cutting line to the given coordinates.\n\n"
      ":param x: Target x.\n:param y: Target y.\n:param z: Target z.\n"
      ":param extra: Optional extra-axis values keyed by ``Axis`` or axis letter.\n:complexity: O(1) amortised");
  cls.def(
      "arc_to",
      [](Ops& self, nb::handle x, nb::handle y, nb::handle i, nb::handle j, nb::handle cw, nb::handle z,
         nb::handle ex) {
        ExclusiveBorrow b(&self);
        // The offsets are relative to the current point and not absolute. From (10, 0) to (0, 10)
        // around the origin, i is -10 and j is 0, and the short quarter turn needs
        // clockwise=False.
        double vx = real("x", x), vy = real("y", y), vi = real("i", i), vj = real("j", j);
        bool clockwise = flag("clockwise", cw);
        // Converted after the direction flag, so errors come up in the order of the Python
        // signature.
        double vz = real("z", z);
        self.arc_to(vx, vy, vi, vj, clockwise, vz, extra("extra", ex));
      },
      a("x"), a("y"), a("i"), a("j"), a("clockwise") = true, a("z") = 0.0, a("extra") = nb::none(),
      nb::sig("def arc_to($self, x, y, i, j, clockwise=True, z=0.0, extra=None)"),
      "Add a circular arc to the given coordinates.\n\n"
      ":param x: End x.\n:param y: End y.\n:param i: Centre x offset from the current point.\n"
      ":param j: Centre y offset from the current point.\n:param clockwise: Direction of the arc.\n"
      ":param z: End z.\n:param extra: Optional extra-axis values.\n:complexity: O(1) amortised");
  cls.def(
      "bezier_to",
      [](Ops& self, nb::handle c1, nb::handle c2, nb::handle end, nb::handle ex) {
        ExclusiveBorrow b(&self);
        // All three points are converted before the call, so a malformed end point is reported
        // without a partial curve being added.
        geo::Point3 p1 = point("control1", c1), p2 = point("control2", c2), pe = point("end", end);
        self.bezier_to(p1, p2, pe, extra("extra", ex));
      },
      a("control1"), a("control2"), a("end"), a("extra") = nb::none(),
      nb::sig("def bezier_to($self, control1, control2, end, extra=None)"),
      "Add a cubic bezier curve to the given endpoint.\n\n"
      ":param control1: First control point (x, y, z).\n:param control2: Second control point (x, y, z).\n"
      ":param end: End point (x, y, z).\n:param extra: Optional extra-axis values.\n:complexity: O(1) amortised");
  cls.def(
      "quadratic_bezier_to",
      [](Ops& self, nb::handle c, nb::handle end, nb::handle ex) {
        ExclusiveBorrow b(&self);
        // The single control point goes to the core method unchanged. Any conversion to another
        // curve form would be its concern and not the binding's.
        geo::Point3 pc = point("control", c), pe = point("end", end);
        self.quadratic_bezier_to(pc, pe, extra("extra", ex));
      },
      a("control"), a("end"), a("extra") = nb::none(),
      nb::sig("def quadratic_bezier_to($self, control, end, extra=None)"),
      "Add a quadratic bezier curve to the given endpoint.\n\n"
      ":param control: Control point (x, y, z).\n:param end: End point (x, y, z).\n"
      ":param extra: Optional extra-axis values.\n:complexity: O(1) amortised");
  cls.def(
      "scan_to",
      [](Ops& self, nb::handle x, nb::handle y, nb::handle z, nb::handle pv, nb::handle ex) {
        ExclusiveBorrow b(&self);
        double vx = real("x", x), vy = real("y", y), vz = real("z", z);
        // The power values are turned into an owned buffer before the core call. The buffer is
        // then handed over with std::move, as it is not needed here afterwards.
        auto bytes = power_values("power_values", pv);
        self.scan_to(vx, vy, vz, std::move(bytes), extra("extra", ex));
      },
      a("x"), a("y"), a("z") = 0.0, a("power_values") = nb::none(), a("extra") = nb::none(),
      nb::sig("def scan_to($self, x, y, z=0.0, power_values=None, extra=None)"),
      "Add a scan-line move with per-pixel power values.\n\n"
      ":param x: End x.\n:param y: End y.\n:param z: End z.\n"
      ":param power_values: Power bytes 0-255, one per pixel; None gives a single 255.\n"
      ":param extra: Optional extra-axis values.\n:complexity: O(k) for k power values");
  def_noarg(
      cls, "close_path",
      [](Ops& o) {
        // The start of the sub-path is the point of the last move, z included. After move_to(1,
        // 2), line_to(5, 2) and line_to(5, 6), this adds a line to (1, 2, 0). There is no test
        // here for whether the path already ends at that point.
        auto p = o.last_move_to();
        o.line_to(p.x, p.y, p.z);
      },
      "def close_path($self)", "Close the current sub-path by adding a line back to the start.\n\n:complexity: O(1) amortised");

  // State commands.
  def_one(cls, "set_power", "power", [](Ops& o, const char* n, nb::handle v) { o.set_power(real(n, v)); },
          "def set_power($self, power)",
          "Set the cutting power for subsequent commands.\n\n:param power: Power fraction, not clamped.\n:complexity: O(1)");
  def_one(cls, "set_feed_rate", "feed_rate",
          [](Ops& o, const char* n, nb::handle v) {
            // A NaN would be stored as 0 and cut every later move at F0.
            const double f = real(n, v);
            // The test has to come before rate, which yields a 32-bit number and can no longer
            // show that its input was infinite or not a number. Raising here also means that no
            // command has been added yet.
            if (!std::isfinite(f)) {
              // NaN is tested first because every ordering comparison with it is false, so f > 0
              // alone would label it "-inf".
              const char* text = std::isnan(f) ? "nan" : f > 0 ? "inf" : "-inf";
              const std::string msg = std::string(n) + " must be a finite number of mm/min, got " + text;
              PyErr_SetString(PyExc_ValueError, msg.c_str());
              throw nb::python_error();
            }
            // rate works on the Python object and not on f, so the argument is converted a second
            // time. The double above serves the finiteness test and nothing else. A rate of 1500.9
            // is stored as 1500.
            o.set_feed_rate(rate(n, v));
          },
          "def set_feed_rate($self, feed_rate)",
          "Set the feed rate for subsequent commands.\n\n:param feed_rate: Rate in mm/min, truncated and saturated to 32 bits.\n:complexity: O(1)");
  // Uses the same rate conversion as the feed rate, so fractions are cut off here too and 3000.7
  // becomes 3000.
  def_one(cls, "set_rapid_rate", "rapid_rate",
          [](Ops& o, const char* n, nb::handle v) { o.set_rapid_rate(rate(n, v)); },
          "def set_rapid_rate($self, rapid_rate)",
          "Set the rapid (traverse) rate for subsequent commands.\n\n:param rapid_rate: Rate in mm/min, truncated and saturated to 32 bits.\n:complexity: O(1)");
  // The duration goes through real and not through rate, so a fraction of a millisecond reaches
  // the core call.
  def_one(cls, "dwell", "duration_ms", [](Ops& o, const char* n, nb::handle v) { o.dwell(real(n, v)); },
          "def dwell($self, duration_ms)",
          "Pause execution for a given duration.\n\n:param duration_ms: Duration in milliseconds.\n:complexity: O(1)");
  def_one(cls, "set_head", "head_uid", [](Ops& o, const char* n, nb::handle v) { o.set_head(uid(n, v)); },
          "def set_head($self, head_uid)", "Switch to a specific head by UID.\n\n:param head_uid: Head UID.\n:complexity: O(1)");
  def_one(cls, "set_frequency", "frequency", [](Ops& o, const char* n, nb::handle v) { o.set_frequency(i32(n, v)); },
          "def set_frequency($self, frequency)",
          "Set the laser pulse frequency.\n\n:param frequency: Frequency in Hz.\n:complexity: O(1)");
  // Unlike the frequency above, which is converted to an integer, the pulse width stays a
  // floating-point number, so widths below one microsecond can be given.
  def_one(cls, "set_pulse_width", "pulse_width",
          [](Ops& o, const char* n, nb::handle v) { o.set_pulse_width(real(n, v)); },
          "def set_pulse_width($self, pulse_width)",
          "Set the laser pulse width.\n\n:param pulse_width: Width in microseconds.\n:complexity: O(1)");
  def_one(cls, "set_spindle_rpm", "rpm", [](Ops& o, const char* n, nb::handle v) { o.set_spindle_rpm(u32(n, v)); },
          "def set_spindle_rpm($self, rpm)",
          "Set the spindle RPM for subsequent commands.\n\n:param rpm: Revolutions per minute.\n:complexity: O(1)");
  // This and the following mode setters differ in their enum converter. Each has its own, so a
  // member meant for one setting is checked against that setting's type.
  def_one(cls, "set_coolant", "mode",
          [](Ops& o, const char* n, nb::handle v) { o.set_coolant(to_coolant_mode(n, v)); },
          "def set_coolant($self, mode)",
          "Set the coolant mode for subsequent commands.\n\n:param mode: ``CoolantMode``.\n:complexity: O(1)");
  def_one(cls, "set_air_assist", "mode",
          [](Ops& o, const char* n, nb::handle v) { o.set_air_assist(to_air_assist_mode(n, v)); },
          "def set_air_assist($self, mode)",
          "Set the air assist mode for subsequent commands.\n\n:param mode: ``AirAssistMode``.\n:complexity: O(1)");
  def_one(cls, "set_head_coolant", "mode",
          [](Ops& o, const char* n, nb::handle v) { o.set_head_coolant(to_head_coolant_mode(n, v)); },
          "def set_head_coolant($self, mode)",
          "Set the head coolant mode for subsequent commands.\n\n:param mode: ``HeadCoolantMode``.\n:complexity: O(1)");
  def_one(cls, "set_power_mode", "mode",
          [](Ops& o, const char* n, nb::handle v) { o.set_power_mode(to_power_mode(n, v)); },
          "def set_power_mode($self, mode)",
          "Set the laser power mode for subsequent commands.\n\n:param mode: ``PowerMode``.\n:complexity: O(1)");
  // One call can append several commands, whereas the setters above each pass on a single value.
  // Code that tracks command indices must not assume that the length grows by one.
  def_one(cls, "apply_state", "state", [](Ops& o, const char* n, nb::handle v) { o.apply_state(to_state_arg(n, v)); },
          "def apply_state($self, state)",
          "Emit the state commands needed to reach *state*.\n\n"
          ":param state: Target ``State``: power always, every other set field but the dwell.\n:complexity: O(1)");

  // Markers.
  def_noarg(cls, "job_start", [](Ops& o) { o.job_start(); }, "def job_start($self)", "Mark the start of a job.");
  // The binding does not pair start and end markers. It passes them on in the order of the calls,
  // so the caller has to keep them balanced and nested.
  def_noarg(cls, "job_end", [](Ops& o) { o.job_end(); }, "def job_end($self)", "Mark the end of a job.");
  def_one(cls, "layer_start", "layer_uid", [](Ops& o, const char* n, nb::handle v) { o.layer_start(uid(n, v)); },
          "def layer_start($self, layer_uid)", "Mark the start of a layer.\n\n:param layer_uid: Layer UID.");
  // The UID is given again at the end of a layer and is not taken from the matching start, so the
  // caller must repeat the same one.
  def_one(cls, "layer_end", "layer_uid", [](Ops& o, const char* n, nb::handle v) { o.layer_end(uid(n, v)); },
          "def layer_end($self, layer_uid)", "Mark the end of a layer.\n\n:param layer_uid: Layer UID.");
  def_one(cls, "workpiece_start", "workpiece_uid",
          [](Ops& o, const char* n, nb::handle v) { o.workpiece_start(uid(n, v)); },
          "def workpiece_start($self, workpiece_uid)",
          "Mark the start of a workpiece.\n\n:param workpiece_uid: Workpiece UID.");
  def_one(cls, "workpiece_end", "workpiece_uid",
          [](Ops& o, const char* n, nb::handle v) { o.workpiece_end(uid(n, v)); },
          "def workpiece_end($self, workpiece_uid)",
          "Mark the end of a workpiece.\n\n:param workpiece_uid: Workpiece UID.");
  cls.def(
      "ops_section_start",
      [](Ops& self, nb::handle st, nb::handle wp, nb::handle rm) {
        ExclusiveBorrow b(&self);
        // The type, the UID and the mode are converted before the core call, which receives type
        // and mode together and so can judge whether they fit.
        auto type = to_section_type("section_type", st);
        std::string w = uid("workpiece_uid", wp);
        std::optional<ops::RasterMode> mode;
        // None leaves the optional empty, so the core can tell a missing mode from any real one. A
        // vector outline relies on this, since it must come without a mode.
        if (!rm.is_none()) mode = to_raster_mode("raster_mode", rm);
        self.ops_section_start(type, std::move(w), mode);
      },
      a("section_type"), a("workpiece_uid"), nb::kw_only(), a("raster_mode") = nb::none(),
      nb::sig("def ops_section_start($self, section_type, workpiece_uid, *, raster_mode=None)"),
      "Mark the start of an ops section.\n\n"
      ":param section_type: ``SectionType`` of the section.\n:param workpiece_uid: Workpiece UID.\n"
      ":param raster_mode: ``RasterMode``; required for a raster fill, refused for a vector outline.\n"
      ":raises ValueError: When the raster mode does not fit the section type.");
  cls.def(
      "ops_section_end",
      [](Ops& self, nb::handle st, nb::handle rm) {
        ExclusiveBorrow b(&self);
        auto type = to_section_type("section_type", st);
        std::optional<ops::RasterMode> mode;
        // Handled as in the start marker, so the end of a raster fill needs its mode stated again.
        // No workpiece UID is taken here.
        if (!rm.is_none()) mode = to_raster_mode("raster_mode", rm);
        self.ops_section_end(type, mode);
      },
      a("section_type"), nb::kw_only(), a("raster_mode") = nb::none(),
      nb::sig("def ops_section_end($self, section_type, *, raster_mode=None)"),
      "Mark the end of an ops section.\n\n"
      ":param section_type: ``SectionType`` of the section.\n"
      ":param raster_mode: ``RasterMode``; required for a raster fill, refused for a vector outline.\n"
      ":raises ValueError: When the raster mode does not fit the section type.");
  // Goes through optional_name instead of uid because a block may be unnamed, in which case Python
  // passes None.
  def_one(cls, "state_block_start", "name",
          [](Ops& o, const char* n, nb::handle v) { o.state_block_start(optional_name(n, v)); },
          "def state_block_start($self, name)", "Mark the start of a state block.\n\n:param name: Block name or None.");
  def_noarg(cls, "state_block_end", [](Ops& o) { o.state_block_end(); }, "def state_block_end($self)",
            "Mark the end of a state block.");

  // Whole-list edits. The source is borrowed after self, so passing self is refused.
  cls.def(
      "extend",
      [](Ops& self, nb::handle other) {
        ExclusiveBorrow b(&self);
        OpsArg src;
        // The last argument lets None through and leaves src.ops null, which the test below turns
        // into a call that does nothing. The other methods with a source omit it and dereference
        // the pointer directly.
        take_ops_arg("other", other, src, true);
        if (src.ops) self.extend(*src.ops);
      },
      a("other"), nb::sig("def extend($self, other)"),
      "Extend this Ops sequence with commands from another.\n\n:param other: ``Ops`` or None.\n:complexity: O(m)");
  def_noarg(cls, "clear", [](Ops& o) { o.clear(); }, "def clear($self)",
            "Remove all commands from this Ops sequence.\n\n:complexity: O(n)");
  cls.def(
      "replace_all",
      [](Ops& self, nb::handle source) {
        ExclusiveBorrow b(&self);
        OpsArg src;
        take_ops_arg("source", source, src);
        // The borrow on self is held before the source is taken, so replacing a sequence with
        // itself is refused rather than clearing the commands that are about to be copied.
        self.replace_all(*src.ops);
      },
      a("source"), nb::sig("def replace_all($self, source)"),
      "Replace all commands in this sequence with those from another.\n\n:param source: ``Ops`` to copy.\n:complexity: O(m)");
  cls.def(
      "replace_with",
      [](Ops& self, nb::handle source) {
        ExclusiveBorrow b(&self);
        OpsArg src;
        take_ops_arg("source", source, src);
        // The last move-to point comes along with the commands, and close_path reads that point. A
        // close_path right after this call therefore returns to the start of the source's
        // sub-path.
        self.replace_with(*src.ops);
      },
      a("source"), nb::sig("def replace_with($self, source)"),
      "Replace the internal buffer of this sequence with a copy from another.\n\n"
      ":param source: ``Ops`` to copy, last move-to point included.\n:complexity: O(m)");
  // One lambda serves both copy_command_from and transfer_command_from, so the two behave alike
  // and a change here affects both.
  auto copy_from = [](Ops& self, nb::handle source, nb::handle idx) {
    ExclusiveBorrow b(&self);
    OpsArg src;
    take_ops_arg("source", source, src);
    std::size_t i = index("idx", idx);
    // The index refers to the source, so it is checked against the source's length and not that of
    // self. With five commands in the source, 4 is accepted and 5 raises IndexError.
    check_index(i, src.ops->size());
    self.copy_command_from(*src.ops, i);
  };
  cls.def("copy_command_from", copy_from, a("source"), a("idx"), nb::sig("def copy_command_from($self, source, idx)"),
          "Copy a single command from another Ops sequence into this one.\n\n"
          ":param source: ``Ops`` to copy from.\n:param idx: Command index in *source*.\n"
          ":raises IndexError: When *idx* is out of range.\n:complexity: O(1)");
  // Bound to the same function as the copy above, which is why the source still has its command
  // afterwards despite the name.
  cls.def("transfer_command_from", copy_from, a("source"), a("idx"),
          nb::sig("def transfer_command_from($self, source, idx)"),
          "Transfer (move) a single command from another Ops sequence into this one.\n\n"
          "The source keeps its command.\n\n"
          ":param source: ``Ops`` to copy from.\n:param idx: Command index in *source*.\n"
          ":raises IndexError: When *idx* is out of range.\n:complexity: O(1)");
  cls.def(
      "extract_range",
      [](const Ops& self, nb::handle start, nb::handle end) {
        // The shared borrow matters most while the interpreter lock is released below. Other
        // Python threads can run then, and the borrow is what marks this sequence as being read.
        SharedBorrow b(&self);
        // Both indices are converted while the interpreter lock is still held, because reading
        // Python objects requires it.
        std::size_t s = index("start", start), e = index("end", end);
        // Declared outside the inner block so that the result outlives it. The lock is taken back
        // when the block closes, before new_ops creates a Python object. A range of 2 to 5 yields
        // the commands 2, 3 and 4.
        Ops out;
        {
          nb::gil_scoped_release release;
          out = self.extract_range(s, e);
        }
        return new_ops(std::move(out));
      },
      a("start"), a("end"), nb::sig("def extract_range($self, start, end)"),
      "Extract the commands from *start* up to but not including *end* into a new Ops.\n\n"
      ":param start: First index.\n:param end: Index after the last; beyond the length gives an empty Ops.\n"
      ":returns: A new ``Ops``.\n:complexity: O(end - start)");
  cls.def(
      "without_state",
      [](const Ops& self) {
        // Reading needs no more than a shared borrow. Unlike extract_range, this keeps the
        // interpreter lock for the whole copy, so other Python threads wait meanwhile.
        SharedBorrow b(&self);
        return new_ops(self.without_state());
      },
      nb::sig("def without_state($self)"),
      "Return a copy with all state commands removed.\n\n:returns: A new ``Ops``.\n:complexity: O(n)");

  // Attached states.
  def_noarg(cls, "preload_state", [](Ops& o) { o.preload_state(); }, "def preload_state($self)",
            "Pre-compute and store the accumulated state at each moving command.\n\n:complexity: O(n)");
  // Takes one state for many commands, in contrast to set_state_at below, which addresses a single
  // index and replaces what is there.
  def_one(cls, "set_state_on_moving", "state",
          [](Ops& o, const char* n, nb::handle v) { o.set_state_on_moving(to_state_arg(n, v)); },
          "def set_state_on_moving($self, state)",
          "Apply a state to all moving commands without an explicit state.\n\n:param state: ``State`` to attach.\n:complexity: O(n)");
  cls.def(
      "set_state_at",
      [](Ops& self, nb::handle idx, nb::handle state) {
        ExclusiveBorrow b(&self);
        std::size_t i = index("idx", idx);
        // Bound as a const reference, which avoids a copy if the converter returns a reference and
        // extends the lifetime if it returns a temporary.
        const State& s = to_state_arg("state", state);
        // Checked after both conversions, so a wrong state type is reported ahead of an index that
        // is out of range, and before the write, so the core method gets an index within the
        // sequence.
        check_index(i, self.size());
        self.set_state_at(i, s);
      },
      a("idx"), a("state"), nb::sig("def set_state_at($self, idx, state)"),
      "Overwrite the state at a specific command index.\n\n"
      ":param idx: Command index.\n:param state: ``State`` to attach.\n"
      ":raises IndexError: When *idx* is out of range.\n:complexity: O(1)");
}

}  // namespace tolvik::py::ops_class
