// The read-only queries of tolvik.ops.Ops (one command by index, whole-sequence
// counts and lengths) and the CommandInfo record of `inspect`.
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cmath>
#include <variant>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/axis.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/vocabulary.hpp"

namespace tolvik::py::ops_class {

namespace {

namespace cmd = ops::cmd;
using ops::OpNode;

// One flat record for every command kind: inspect() fills in the fields that its kind carries,
// bind_command_info() shows them to Python as read-only properties, and info_eq() compares them.
// The C++ fields hold values rather than pointers into the sequence, so they do not depend on the
// Ops once filled. The three nb::object fields must be None or a real object, never an empty
// handle. A new field needs a matching line in inspect(), info_eq() and bind_command_info(); one
// left out of info_eq() would let different records compare equal.
struct CommandInfo {
  ops::CommandType type;
  std::optional<geo::Point3> end;
  nb::object extra_axes;  // None or dict, made once
  nb::object state;       // None or State, made once
  std::optional<std::pair<double, double>> center_offset;
  std::optional<bool> clockwise;
  std::optional<geo::Point3> control1, control2, control;
  nb::object power_values;  // None or bytes, made once
  std::optional<double> power;
  std::optional<std::int32_t> feed_rate, rapid_rate, frequency;
  std::optional<double> pulse_width;
  std::optional<std::string> head_uid;
  std::optional<std::uint32_t> spindle_rpm;
  std::optional<ops::CoolantMode> coolant;
  std::optional<ops::AirAssistMode> air_assist;
  std::optional<ops::HeadCoolantMode> head_coolant;
  std::optional<ops::PowerMode> power_mode;
  std::optional<double> duration_ms;
  // The second of these is filled by workpiece start and end markers and also by a section start,
  // so the type field is needed to tell which of them it came from.
  std::optional<std::string> layer_uid, workpiece_uid;
  std::optional<ops::SectionType> section_type;
};

// Exact comparison without a tolerance: points that differ in the last bit are unequal, and a NaN
// coordinate makes a point unequal even to itself.
bool same(const geo::Point3& a, const geo::Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// Two empty optionals are equal and an empty one never equals a filled one, so a rate of 0 differs
// from no rate at all.
template <class T>
bool opt_eq(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  // The branch not taken is discarded at compile time, so Point3 goes through same() and needs no
  // operator== of its own.
  if constexpr (std::is_same_v<T, geo::Point3>)
    return same(*a, *b);
  else
    return *a == *b;
}
// Equality of two Python objects by their own __eq__. None is settled first, so a comparison runs
// only when both sides hold a dict, State or bytes object.
bool obj_eq(const nb::object& a, const nb::object& b) {
  if (a.is_none() && b.is_none()) return true;
  if (a.is_none() || b.is_none()) return false;
  // PyObject_RichCompare returns a new reference, hence steal, and a null one when the comparison
  // raised. Unlike PyObject_RichCompareBool, it does not treat an object as equal to itself
  // without asking it.
  nb::object r = nb::steal(PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ));
  if (!r.is_valid()) throw nb::python_error();
  // A rich comparison may return any object, not just a bool, so its truth value is asked for
  // separately; that step can raise too and then gives -1.
  int t = PyObject_IsTrue(r.ptr());
  if (t < 0) throw nb::python_error();
  return t == 1;
}

// Field-by-field equality. The && chain stops at the first difference, and the Python objects come
// last, so their comparison, which is slower and may raise, runs only when every C++ field already
// matches.
bool info_eq(const CommandInfo& a, const CommandInfo& b) {
  return a.type == b.type && opt_eq(a.end, b.end) && opt_eq(a.center_offset, b.center_offset) &&
         opt_eq(a.clockwise, b.clockwise) && opt_eq(a.control1, b.control1) && opt_eq(a.control2, b.control2) &&
         opt_eq(a.control, b.control) && opt_eq(a.power, b.power) && opt_eq(a.feed_rate, b.feed_rate) &&
         opt_eq(a.rapid_rate, b.rapid_rate) && opt_eq(a.frequency, b.frequency) &&
         opt_eq(a.pulse_width, b.pulse_width) && opt_eq(a.head_uid, b.head_uid) &&
         opt_eq(a.spindle_rpm, b.spindle_rpm) && opt_eq(a.coolant, b.coolant) && opt_eq(a.air_assist, b.air_assist) &&
         opt_eq(a.head_coolant, b.head_coolant) && opt_eq(a.power_mode, b.power_mode) &&
         opt_eq(a.duration_ms, b.duration_ms) && opt_eq(a.layer_uid, b.layer_uid) &&
         opt_eq(a.workpiece_uid, b.workpiece_uid) && opt_eq(a.section_type, b.section_type) &&
         obj_eq(a.extra_axes, b.extra_axes) && obj_eq(a.state, b.state) && obj_eq(a.power_values, b.power_values);
}

// The copy policy gives Python a State of its own, so changing the returned object cannot reach
// the state that the command holds.
nb::object new_state(const ops::State& s) { return nb::cast(s, nb::rv_policy::copy); }
// The length is passed explicitly, so zero bytes inside the data are kept; nb::bytes copies the
// buffer, and the result does not depend on the vector afterwards.
nb::bytes to_bytes(const std::vector<std::uint8_t>& v) {
  return nb::bytes(reinterpret_cast<const char*>(v.data()), v.size());
}

// Builds the record in two steps: first what moving commands share (end point, extra axes, state),
// then what the particular kind adds. An arc, for example, gets its end in the first step and
// center_offset and clockwise in the second.
CommandInfo inspect(const OpNode& n) {
  CommandInfo ci;
  ci.type = n.command_type();
  // A default nb::object is an empty handle, not None. These three are set up front because the
  // properties return them as they are and obj_eq() tests them with is_none().
  ci.extra_axes = nb::none();
  ci.state = nb::none();
  ci.power_values = nb::none();
  // Extra axes and state are taken over for moving commands only; for any other command both stay
  // None here, whatever the node holds.
  if (n.is_moving()) {
    // end() gives a pointer that is null for non-moving commands, so the dereference relies on the
    // is_moving() test above it.
    ci.end = *n.end();
    if (n.extra_axes) ci.extra_axes = axis_map_to_py_helper(*n.extra_axes);
    if (n.state) ci.state = new_state(*n.state);
  }
  // The visitor is one generic lambda instantiated for each alternative. decay_t strips the const
  // reference so that the is_same tests match, and if constexpr keeps only the fitting branch,
  // which is why c.arc or c.rate compiles although other kinds lack such members. A kind without a
  // branch adds nothing to the record.
  std::visit(
      [&ci](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cmd::ArcTo>) {
          ci.center_offset = std::make_pair(c.arc->i, c.arc->j);
          ci.clockwise = c.arc->clockwise;
        } else if constexpr (std::is_same_v<T, cmd::BezierTo>) {
          ci.control1 = c.controls->control1;
          ci.control2 = c.controls->control2;
        } else if constexpr (std::is_same_v<T, cmd::QuadraticBezierTo>) {
          ci.control = c.control;
        } else if constexpr (std::is_same_v<T, cmd::ScanLine>) {
          // Copies all power bytes, which makes the cost of inspecting a scan line grow with its
          // length.
          ci.power_values = to_bytes(*c.power_values);
        } else if constexpr (std::is_same_v<T, cmd::SetPower>) {
          ci.power = c.power;
        } else if constexpr (std::is_same_v<T, cmd::SetFeedRate>) {
          ci.feed_rate = c.rate;
        } else if constexpr (std::is_same_v<T, cmd::SetRapidRate>) {
          ci.rapid_rate = c.rate;
        } else if constexpr (std::is_same_v<T, cmd::Dwell>) {
          ci.duration_ms = c.ms;
        } else if constexpr (std::is_same_v<T, cmd::SetHead>) {
          ci.head_uid = *c.uid;
        } else if constexpr (std::is_same_v<T, cmd::SetFrequency>) {
          ci.frequency = c.frequency;
        } else if constexpr (std::is_same_v<T, cmd::SetPulseWidth>) {
          ci.pulse_width = c.width;
        } else if constexpr (std::is_same_v<T, cmd::SetSpindleRpm>) {
          ci.spindle_rpm = c.rpm;
        } else if constexpr (std::is_same_v<T, cmd::SetCoolant>) {
          ci.coolant = c.mode;
        } else if constexpr (std::is_same_v<T, cmd::SetAirAssist>) {
          ci.air_assist = c.mode;
        } else if constexpr (std::is_same_v<T, cmd::SetHeadCoolant>) {
          ci.head_coolant = c.mode;
        } else if constexpr (std::is_same_v<T, cmd::SetPowerMode>) {
          ci.power_mode = c.mode;
        } else if constexpr (std::is_same_v<T, cmd::LayerStart> || std::is_same_v<T, cmd::LayerEnd>) {
          // A marker without a UID leaves the field None. Ops.layer_uid returns an empty string
          // for the same command, so the two ways of asking differ here.
          if (c.uid) ci.layer_uid = *c.uid;
        } else if constexpr (std::is_same_v<T, cmd::WorkpieceStart> || std::is_same_v<T, cmd::WorkpieceEnd>) {
          if (c.uid) ci.workpiece_uid = *c.uid;
        } else if constexpr (std::is_same_v<T, cmd::OpsSectionStart>) {
          ci.section_type = c.section_type;
          if (c.workpiece_uid) ci.workpiece_uid = *c.workpiece_uid;
        } else if constexpr (std::is_same_v<T, cmd::OpsSectionEnd>) {
          // A section end contributes only its type; workpiece_uid stays None even if the matching
          // start had one.
          ci.section_type = c.section_type;
        }
      },
      n.category);
  return ci;
}

// Turns an optional field into None or its Python value. Points and enums go through the to_py
// overloads, everything else through nanobind's own casters: an empty feed_rate reads as None, one
// holding 1200 as the int 1200.
template <class T>
nb::object opt_py(const std::optional<T>& v) {
  if (!v) return nb::none();
  if constexpr (std::is_same_v<T, geo::Point3>)
    return to_py(*v);
  else if constexpr (std::is_enum_v<T>)
    return to_py(*v);
  else
    return nb::cast(*v);
}

void bind_command_info(nb::module_& m) {
  nb::class_<CommandInfo> cls(m, "CommandInfo",
                              "Detailed information about a single command in an Ops sequence.\n\n"
                              "Returned by ``Ops.inspect``; every field that the command's kind does not\n"
                              "set is None.");
  added_class(m, "CommandInfo");
  // Sets the module that Python reports for the class, whatever the name of the module object it
  // is registered on.
  cls.attr("__module__") = "tolvik.ops";
  cls.def_prop_ro("type_", [](const CommandInfo& c) { return to_py(c.type); }, "The command type.");
  cls.def_prop_ro("end", [](const CommandInfo& c) { return opt_py(c.end); }, "End point (x, y, z) of a moving command.");
  // Returns the stored object itself, so repeated reads give the same dict, and a caller who
  // changes it changes this record and the outcome of later comparisons. The state property works
  // the same way.
  cls.def_prop_ro("extra_axes", [](const CommandInfo& c) { return c.extra_axes; }, "Extra-axis values {Axis: float}.");
  cls.def_prop_ro("state", [](const CommandInfo& c) { return c.state; }, "Attached ``State`` of a moving command.");
  // Written out rather than using the macro below because the pair is built into a tuple by hand,
  // which needs no caster for std::pair.
  cls.def_prop_ro(
      "center_offset",
      [](const CommandInfo& c) -> nb::object {
        if (!c.center_offset) return nb::none();
        return nb::make_tuple(c.center_offset->first, c.center_offset->second);
      },
      "Arc centre offset (i, j) from the start point.");
// #field turns the member name into the Python attribute name, so renaming a member of CommandInfo
// that is listed below also renames the public property.
#define TOLVIK_INFO_FIELD(field, doc) \
  cls.def_prop_ro(#field, [](const CommandInfo& c) { return opt_py(c.field); }, doc)
  TOLVIK_INFO_FIELD(clockwise, "Arc direction.");
  TOLVIK_INFO_FIELD(control1, "First control point of a cubic bezier.");
  TOLVIK_INFO_FIELD(control2, "Second control point of a cubic bezier.");
  TOLVIK_INFO_FIELD(control, "Control point of a quadratic bezier.");
  cls.def_prop_ro("power_values", [](const CommandInfo& c) { return c.power_values; }, "Scan-line power bytes.");
  TOLVIK_INFO_FIELD(power, "SetPower value.");
  TOLVIK_INFO_FIELD(feed_rate, "SetFeedRate value in mm/min.");
  TOLVIK_INFO_FIELD(rapid_rate, "SetRapidRate value in mm/min.");
  TOLVIK_INFO_FIELD(frequency, "SetFrequency value in Hz.");
  TOLVIK_INFO_FIELD(pulse_width, "SetPulseWidth value in microseconds.");
  TOLVIK_INFO_FIELD(head_uid, "SetHead UID.");
  TOLVIK_INFO_FIELD(spindle_rpm, "SetSpindleRpm value.");
  TOLVIK_INFO_FIELD(coolant, "SetCoolant mode.");
  TOLVIK_INFO_FIELD(air_assist, "SetAirAssist mode.");
  TOLVIK_INFO_FIELD(head_coolant, "SetHeadCoolant mode.");
  TOLVIK_INFO_FIELD(power_mode, "SetPowerMode mode.");
  TOLVIK_INFO_FIELD(duration_ms, "Dwell duration in milliseconds.");
  TOLVIK_INFO_FIELD(layer_uid, "Layer marker UID.");
  TOLVIK_INFO_FIELD(workpiece_uid, "Workpiece (or section start) UID.");
  TOLVIK_INFO_FIELD(section_type, "Section marker type.");
#undef TOLVIK_INFO_FIELD
  // Takes plain handles so that it decides itself what happens with foreign types, instead of
  // leaving that to nanobind's argument matching.
  cls.def(
      "__eq__",
      [](nb::handle self, nb::handle other) -> nb::object {
        // Reached when __eq__ is called through the class with some other object as self;
        // NotImplemented hands the decision back to Python.
        if (!nb::isinstance<CommandInfo>(self)) return nb::borrow(Py_NotImplemented);
        // A foreign object is simply unequal. An instance made by __new__ without being
        // initialised holds no constructed CommandInfo, so inst_ready must be tested before the
        // cast reads it.
        if (!nb::isinstance<CommandInfo>(other) || !nb::inst_ready(other)) return nb::bool_(false);
        return nb::bool_(info_eq(ready_cast<const CommandInfo>(self), ready_cast<const CommandInfo>(other)));
      },
      nb::is_operator());
  // Runs the == protocol and negates the answer, so the field list lives in info_eq() alone. For a
  // record x whose end holds a NaN, x == x is False and x != x is True.
  cls.def(
      "__ne__",
      [](nb::handle self, nb::handle other) -> nb::object {
        // The full protocol, without the identity shortcut (a NaN field is unequal to itself).
        nb::object r = nb::steal(PyObject_RichCompare(self.ptr(), other.ptr(), Py_EQ));
        if (!r.is_valid()) throw nb::python_error();
        int t = PyObject_IsTrue(r.ptr());
        if (t < 0) throw nb::python_error();
        return nb::bool_(t == 0);
      },
      nb::is_operator());
  // Makes records unhashable, so they cannot be set members or dict keys. Equality goes by value
  // and the extra_axes dict can change, so an identity hash could give equal records different
  // hashes.
  cls.attr("__hash__") = nb::none();
}

// The command at a non-negative index, after the range check.
const OpNode& at(const Ops& o, nb::handle idx) {
  // The index must be converted and range-checked before the unchecked-looking access below it.
  // The result is a reference into the sequence, so callers take their SharedBorrow first and use
  // the node while it is held.
  std::size_t i = index("idx", idx);
  check_index(i, o.size());
  return o[i];
}
// Like at(), but a negative index counts from the end: with 5 commands, -1 becomes 4. Only
// command_type, category and endpoint use it; the other index queries go through index() and take
// non-negative values.
const OpNode& at_signed(const Ops& o, nb::handle idx) {
  std::int64_t i = signed_index("idx", idx);
  return o[normalize_index(i, o.size())];
}

// Becomes a TypeError in Python. Being noreturn, it can end a lambda that has to return a value
// without a dummy return after it.
[[noreturn]] void not_a(const char* msg) { throw nb::type_error(msg); }

// Binds a method that takes one index and computes its result from the node alone. fn is captured
// by value because the binding outlives this call, and the borrow is still held while fn builds
// the Python result.
template <class F>
void def_idx(nb::class_<Ops>& cls, const char* name, F fn, const char* sig, const char* doc) {
  // none() on the argument lets None through to index(), so the module's own conversion handles it
  // rather than nanobind's overload matching.
  cls.def(
      name,
      [fn](const Ops& self, nb::handle idx) -> nb::object {
        SharedBorrow b(&self);
        return fn(at(self, idx));
      },
      nb::arg("idx").none(), nb::sig(sig), doc);
}

// A one-field accessor of the state kinds in `Kinds`.
template <class Kind, class Get>
void def_field(nb::class_<Ops>& cls, const char* name, const char* msg, Get get, const char* doc) {
  // Builds the text signature from the name: "power" gives "def power($self, idx)".
  std::string sig = std::string("def ") + name + "($self, idx)";
  // The index is checked before the kind, so a bad index is reported as such and the TypeError is
  // raised only for an existing command of another kind. msg is captured as a bare pointer and
  // must therefore outlive the binding, as a string literal does.
  cls.def(
      name,
      [msg, get](const Ops& self, nb::handle idx) -> nb::object {
        SharedBorrow b(&self);
        const OpNode& n = at(self, idx);
        const auto* c = std::get_if<Kind>(&n.category);
        if (!c) not_a(msg);
        return get(*c);
      },
      nb::arg("idx").none(), nb::sig(sig.c_str()), doc);
}

// Ignores z: from (0, 0, 5) to (3, 4, 0) the distance is 5. hypot avoids overflow in the
// intermediate squares.
double xy_distance(const geo::Point3& a, const geo::Point3& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Sums the straight XY distances between the end points of successive moving commands. The first
// moving command adds nothing, since no start point is known for it, and an empty sequence gives
// 0.0. Moving to (0, 0), cutting to (3, 4), travelling to (3, 10) and cutting to (3, 12) gives 5 +
// 6 + 2 = 13, or 5 + 2 = 7 with cutting_only.
double path_length(const Ops& o, bool cutting_only) {
  double total = 0.0;
  const geo::Point3* prev = nullptr;
  for (const auto& n : o.cmds()) {
    // State commands and markers have no end point; skipping them keeps prev, so a power change
    // between two cuts does not break the path.
    if (!n.is_moving()) continue;
    const geo::Point3* p = n.end();
    if (prev && (!cutting_only || n.is_cutting())) total += xy_distance(*prev, *p);
    // Must run for travel moves as well, even with cutting_only; otherwise the next cut would be
    // measured from the end of the previous cut instead of from where the travel stopped.
    prev = p;
  }
  return total;
}

}  // namespace

// Adds the queries to the already created Ops class and then registers CommandInfo on the module.
// Each lambda takes a SharedBorrow before it touches the sequence, and new queries should keep
// that order.
void bind_query(nb::module_& m, nb::class_<Ops>& cls) {
  cls.def(
      "command_type",
      [](const Ops& self, nb::handle idx) {
        SharedBorrow b(&self);
        return to_py(at_signed(self, idx).command_type());
      },
      nb::arg("idx").none(), nb::sig("def command_type($self, idx)"),
      "Get the command type at an index (negative counts from the end).\n\n:param idx: Command index.\n"
      ":returns: ``CommandType``.\n:raises IndexError: When out of range.\n:complexity: O(1)");
  cls.def(
      "category",
      [](const Ops& self, nb::handle idx) {
        SharedBorrow b(&self);
        return to_py(at_signed(self, idx).command_category());
      },
      nb::arg("idx").none(), nb::sig("def category($self, idx)"),
      "Get the command category at an index (negative counts from the end).\n\n:param idx: Command index.\n"
      ":returns: ``CommandCategory``.\n:raises IndexError: When out of range.\n:complexity: O(1)");
  cls.def(
      "endpoint",
      [](const Ops& self, nb::handle idx) {
        SharedBorrow b(&self);
        const geo::Point3* p = at_signed(self, idx).end();
        // end() is null for a non-moving command. The origin returned in its place looks the same
        // as a real move to (0, 0, 0), so callers who need the difference must ask for the kind as
        // well.
        return to_py(p ? *p : geo::Point3{0.0, 0.0, 0.0});
      },
      nb::arg("idx").none(), nb::sig("def endpoint($self, idx)"),
      "Get the end point of a moving command ((0, 0, 0) for any other).\n\n:param idx: Command index.\n"
      ":returns: (x, y, z).\n:raises IndexError: When out of range.\n:complexity: O(1)");
  // Relies on MoveTo being the first alternative of the category variant. Reordering the variant
  // would silently change this query and count_travel, which uses the same test.
  def_idx(cls, "is_travel", [](const OpNode& n) { return nb::bool_(n.category.index() == 0); },
          "def is_travel($self, idx)", "True for a travel move (MoveTo).\n\n:param idx: Command index.\n:complexity: O(1)");
  def_idx(cls, "is_cutting", [](const OpNode& n) { return nb::bool_(n.is_cutting()); }, "def is_cutting($self, idx)",
          "True for a cutting move (every moving command but MoveTo).\n\n:param idx: Command index.\n:complexity: O(1)");
  def_idx(cls, "is_state", [](const OpNode& n) { return nb::bool_(n.is_state()); }, "def is_state($self, idx)",
          "True for a state command.\n\n:param idx: Command index.\n:complexity: O(1)");
  def_idx(cls, "is_marker", [](const OpNode& n) { return nb::bool_(n.is_marker()); }, "def is_marker($self, idx)",
          "True for a marker.\n\n:param idx: Command index.\n:complexity: O(1)");
  def_idx(cls, "is_scanline", [](const OpNode& n) { return nb::bool_(std::holds_alternative<cmd::ScanLine>(n.category)); },
          "def is_scanline($self, idx)", "True for a scan line.\n\n:param idx: Command index.\n:complexity: O(1)");

  // From here on, def_field does the kind check; each getter receives the matching alternative and
  // only converts it.
  def_field<cmd::ArcTo>(
      cls, "arc_params", "Not an ArcToCommand",
      [](const cmd::ArcTo& c) { return nb::make_tuple(c.arc->i, c.arc->j, c.arc->clockwise); },
      "Get (i, j, clockwise) of an arc.\n\n:param idx: Command index.\n:raises TypeError: When not an arc.\n:complexity: O(1)");
  def_field<cmd::BezierTo>(
      cls, "bezier_params", "Not a BezierToCommand",
      [](const cmd::BezierTo& c) { return nb::make_tuple(to_py(c.controls->control1), to_py(c.controls->control2)); },
      "Get the two control points of a cubic bezier.\n\n:param idx: Command index.\n:raises TypeError: When not a cubic bezier.\n:complexity: O(1)");
  def_field<cmd::QuadraticBezierTo>(
      cls, "quadratic_bezier_params", "Not a QuadraticBezierToCommand",
      [](const cmd::QuadraticBezierTo& c) -> nb::object { return to_py(c.control); },
      "Get the control point of a quadratic bezier.\n\n:param idx: Command index.\n:raises TypeError: When not a quadratic bezier.\n:complexity: O(1)");
  def_field<cmd::ScanLine>(
      cls, "scanline_data", "Not a ScanLinePowerCommand",
      [](const cmd::ScanLine& c) -> nb::object { return to_bytes(*c.power_values); },
      "Get a copy of the power bytes of a scan line.\n\n:param idx: Command index.\n:raises TypeError: When not a scan line.\n:complexity: O(k)");
  // Uses def_idx because extra axes sit on the node and not on one kind: a command without them
  // gives None, not a TypeError.
  def_idx(
      cls, "extra_axes",
      [](const OpNode& n) -> nb::object {
        if (!n.extra_axes) return nb::none();
        return axis_map_to_py_helper(*n.extra_axes);
      },
      "def extra_axes($self, idx)",
      "Get the extra-axis values of a command.\n\n:param idx: Command index.\n"
      ":returns: A dict {Axis: float} or None.\n:complexity: O(k)");

  def_field<cmd::SetPower>(cls, "power", "Not a SetPowerCommand",
                           [](const cmd::SetPower& c) -> nb::object { return nb::cast(c.power); },
                           "Get the power of a SetPower command.\n\n:param idx: Command index.\n:complexity: O(1)");
  // Two kinds share this method, so it cannot use def_field, which tests for a single one; both
  // are tried in turn before the TypeError.
  cls.def(
      "rate",
      [](const Ops& self, nb::handle idx) -> nb::object {
        SharedBorrow b(&self);
        const OpNode& n = at(self, idx);
        if (const auto* f = std::get_if<cmd::SetFeedRate>(&n.category)) return nb::cast(f->rate);
        if (const auto* r = std::get_if<cmd::SetRapidRate>(&n.category)) return nb::cast(r->rate);
        not_a("Not a rate command");
      },
      nb::arg("idx").none(), nb::sig("def rate($self, idx)"),
      "Get the rate of a SetFeedRate or SetRapidRate command in mm/min.\n\n:param idx: Command index.\n:complexity: O(1)");
  def_field<cmd::SetFrequency>(cls, "frequency", "Not a SetFrequencyCommand",
                               [](const cmd::SetFrequency& c) -> nb::object { return nb::cast(c.frequency); },
                               "Get the frequency (Hz) of a SetFrequency command.\n\n:param idx: Command index.\n:complexity: O(1)");
  def_field<cmd::SetPulseWidth>(cls, "pulse_width", "Not a SetPulseWidthCommand",
                                [](const cmd::SetPulseWidth& c) -> nb::object { return nb::cast(c.width); },
                                "Get the pulse width (microseconds) of a SetPulseWidth command.\n\n:param idx: Command index.\n:complexity: O(1)");
  def_field<cmd::SetSpindleRpm>(cls, "spindle_rpm", "Not a SetSpindleRpmCommand",
                                [](const cmd::SetSpindleRpm& c) -> nb::object { return nb::cast(c.rpm); },
                                "Get the RPM of a SetSpindleRpm command.\n\n:param idx: Command index.\n:complexity: O(1)");
  def_field<cmd::Dwell>(cls, "dwell_duration", "Not a DwellCommand",
                        [](const cmd::Dwell& c) -> nb::object { return nb::cast(c.ms); },
                        "Get the duration (milliseconds) of a Dwell command.\n\n:param idx: Command index.\n:complexity: O(1)");
  def_field<cmd::SetCoolant>(cls, "coolant", "Not a SetCoolantCommand",
                             [](const cmd::SetCoolant& c) { return to_py(c.mode); },
                             "Get the mode of a SetCoolant command.\n\n:param idx: Command index.\n:complexity: O(1)");
  def_field<cmd::SetAirAssist>(cls, "air_assist", "Not a SetAirAssistCommand",
                               [](const cmd::SetAirAssist& c) { return to_py(c.mode); },
                               "Get the mode of a SetAirAssist command.\n\n:param idx: Command index.\n:complexity: O(1)");
  def_field<cmd::SetHeadCoolant>(cls, "head_coolant", "Not a SetHeadCoolantCommand",
                                 [](const cmd::SetHeadCoolant& c) { return to_py(c.mode); },
                                 "Get the mode of a SetHeadCoolant command.\n\n:param idx: Command index.\n:complexity: O(1)");
  def_field<cmd::SetPowerMode>(cls, "power_mode", "Not a SetPowerModeCommand",
                               [](const cmd::SetPowerMode& c) { return to_py(c.mode); },
                               "Get the mode of a SetPowerMode command.\n\n:param idx: Command index.\n:complexity: O(1)");
  def_field<cmd::SetHead>(cls, "head_uid", "Not a SetHeadCommand",
                          [](const cmd::SetHead& c) -> nb::object { return nb::str(c.uid->c_str()); },
                          "Get the head UID of a SetHead command.\n\n:param idx: Command index.\n:complexity: O(1)");
  // A marker without a UID reads as an empty string here, so these accessors always return a str;
  // inspect() reports the same case as None.
  auto uid_of = [](const ops::Text& t) -> nb::object { return nb::str(t ? t->c_str() : ""); };
  def_idx(
      cls, "layer_uid",
      [uid_of](const OpNode& n) -> nb::object {
        if (const auto* s = std::get_if<cmd::LayerStart>(&n.category)) return uid_of(s->uid);
        if (const auto* e = std::get_if<cmd::LayerEnd>(&n.category)) return uid_of(e->uid);
        not_a("Not a Layer command");
      },
      "def layer_uid($self, idx)", "Get the UID of a layer marker.\n\n:param idx: Command index.\n:complexity: O(1)");
  // Accepts the two workpiece markers only. The UID of a section start raises the TypeError here
  // and can be read through inspect().
  def_idx(
      cls, "workpiece_uid",
      [uid_of](const OpNode& n) -> nb::object {
        if (const auto* s = std::get_if<cmd::WorkpieceStart>(&n.category)) return uid_of(s->uid);
        if (const auto* e = std::get_if<cmd::WorkpieceEnd>(&n.category)) return uid_of(e->uid);
        not_a("Not a Workpiece command");
      },
      "def workpiece_uid($self, idx)",
      "Get the UID of a workpiece marker.\n\n:param idx: Command index.\n:complexity: O(1)");
  // Gives only the snapshot stored on this node, or None if there is none; it does not look at
  // earlier commands as state_at does.
  def_idx(
      cls, "state",
      [](const OpNode& n) -> nb::object {
        if (!n.state) return nb::none();
        return new_state(*n.state);
      },
      "def state($self, idx)",
      "Get the state snapshot attached to a command.\n\n:param idx: Command index.\n"
      ":returns: A new ``State`` or None.\n:complexity: O(1)");
  // Does the index steps itself instead of using at(), because state_at() needs the position and
  // not the node. The command at idx is included, so index 0 already reflects the first command.
  cls.def(
      "state_at",
      [](const Ops& self, nb::handle idx) {
        SharedBorrow b(&self);
        std::size_t i = index("idx", idx);
        check_index(i, self.size());
        return new_state(self.state_at(i));
      },
      nb::arg("idx").none(), nb::sig("def state_at($self, idx)"),
      "Get the state accumulated from the start through the command at *idx*.\n\n:param idx: Command index.\n"
      ":returns: A new ``State``.\n:complexity: O(idx)");

  // Shared linear count for the three counting queries. It captures nothing and is copied into
  // each binding, since this local is gone once bind_query returns.
  auto count_if = [](const Ops& o, auto pred) {
    std::size_t c = 0;
    for (const auto& n : o.cmds()) c += pred(n) ? 1 : 0;
    return c;
  };
  cls.def(
      "count_travel",
      [count_if](const Ops& self) {
        SharedBorrow b(&self);
        return count_if(self, [](const OpNode& n) { return n.category.index() == 0; });
      },
      nb::sig("def count_travel($self)"), "Count the travel moves (MoveTo).\n\n:complexity: O(n)");
  cls.def(
      "count_cutting",
      [count_if](const Ops& self) {
        SharedBorrow b(&self);
        return count_if(self, [](const OpNode& n) { return n.is_cutting(); });
      },
      nb::sig("def count_cutting($self)"), "Count the cutting moves.\n\n:complexity: O(n)");
  // One lambda bound twice, as the method count_scanline() and as the property scanline_count, so
  // the two give the same number. Each read of the property walks the whole sequence.
  auto count_scan = [count_if](const Ops& self) {
    SharedBorrow b(&self);
    return count_if(self, [](const OpNode& n) { return std::holds_alternative<cmd::ScanLine>(n.category); });
  };
  cls.def("count_scanline", count_scan, nb::sig("def count_scanline($self)"),
          "Count the scan lines.\n\n:complexity: O(n)");
  cls.def_prop_ro("scanline_count", count_scan, "Number of scan lines.");
  cls.def(
      "indices_of",
      [](const Ops& self, nb::handle ct) {
        SharedBorrow b(&self);
        ops::CommandType t = to_command_type("ct", ct);
        // Holds plain positions and no references to nodes, so turning it into a Python list after
        // the borrow has ended is fine. The forward loop makes it ascending, and it stays empty
        // when no command matches.
        std::vector<std::size_t> out;
        const auto& cmds = self.cmds();
        for (std::size_t i = 0; i < cmds.size(); ++i)
          if (cmds[i].command_type() == t) out.push_back(i);
        return out;
      },
      nb::arg("ct").none(), nb::sig("def indices_of($self, ct)"),
      "Get the indices of every command of a type.\n\n:param ct: ``CommandType``.\n"
      ":returns: Ascending list of indices.\n:complexity: O(n)");
  cls.def(
      "distance",
      [](const Ops& self) {
        SharedBorrow b(&self);
        // The flag is cutting_only: false counts travel moves too, while cut_distance passes true.
        return path_length(self, false);
      },
      nb::sig("def distance($self)"),
      "XY path length over all moving commands (curves count their chord).\n\n:complexity: O(n)");
  cls.def(
      "cut_distance",
      [](const Ops& self) {
        SharedBorrow b(&self);
        return path_length(self, true);
      },
      nb::sig("def cut_distance($self)"), "XY path length of the cutting commands only.\n\n:complexity: O(n)");
  cls.def(
      "distance_at",
      [](const Ops& self, nb::handle idx, nb::handle last_point) {
        SharedBorrow b(&self);
        std::size_t i = index("idx", idx);
        std::optional<geo::Point3> last;
        // Both arguments are converted before the range check, so a malformed last_point is
        // reported even when idx is also out of range.
        if (!last_point.is_none()) last = point("last_point", last_point);
        // Comes before the early 0.0 return, so an index out of range raises even when last_point
        // is None.
        check_index(i, self.size());
        const geo::Point3* p = self[i].end();
        if (!p || !last) return 0.0;
        return xy_distance(*last, *p);
      },
      nb::arg("idx").none(), nb::arg("last_point").none() = nb::none(),
      nb::sig("def distance_at($self, idx, last_point=None)"),
      "XY distance from *last_point* to the end point of the command at *idx*.\n\n"
      ":param idx: Command index.\n:param last_point: (x, y, z) or None.\n"
      ":returns: The distance; 0.0 without *last_point* or for a non-moving command.\n:complexity: O(1)");
  // The record is returned by value and becomes a Python object of its own, so later changes to
  // the sequence do not show up in it.
  cls.def(
      "inspect",
      [](const Ops& self, nb::handle idx) {
        SharedBorrow b(&self);
        return inspect(at(self, idx));
      },
      nb::arg("idx").none(), nb::sig("def inspect($self, idx)"),
      "Get every parameter of the command at *idx*.\n\n:param idx: Command index.\n"
      ":returns: ``CommandInfo``.\n:complexity: O(1) (O(k) for a scan line)");
  // Registering the class after inspect is bound works because nanobind looks up the return type
  // when a call returns; it only has to be known before the first call.
  bind_command_info(m);
}

}  // namespace tolvik::py::ops_class
