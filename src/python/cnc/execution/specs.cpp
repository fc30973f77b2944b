// tolvik.cnc.execution.specs: the declarative records of the CNC stages.
#include "python/bind/text.hpp"
#include "python/cnc/execution/specs.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "lib/panic.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/material/material.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/transform/transform.hpp"
#include "python/ops/vocabulary.hpp"

namespace tolvik::py::cnc_specs {

namespace {

// Binds the CNC stage records as Python classes and turns them into core specs. Constructors and
// setters pass their arguments through small converters that take the argument's name with the
// value, and constructors then build the result in storage nanobind has allocated. Markers, groups
// and inputs are held by value, while transformers, rotary mappings, assemblers and encoders stay
// Python objects. The to_core methods turn groups, aggregate specs and machine transforms into
// core records when they are called, and from_arc wraps a finished aggregate for Python.
// register_specs binds the classes before it attaches the module to its parent.
constexpr const char* MOD = "tolvik.cnc.execution.specs";

using Kind = core_specs::Marker::Kind;

// The variants add no fields to PyMarker, so storing one in a std::vector<PyMarker> slices nothing
// away. The kind inside the marker carries the variant, and marker_to_py uses it to give the
// Python type back.
struct JobStartM : PyMarker {};
struct JobEndM : PyMarker {};
struct LayerStartM : PyMarker {};
struct LayerEndM : PyMarker {};
struct WorkpieceStartM : PyMarker {};
struct WorkpieceEndM : PyMarker {};

// ---- argument forms ----

// The default of an argument whose default is not a literal: only leaving
// the argument out gives it (None is refused like any wrong type).
nb::handle missing() {
  // Created once, on the first call, and its reference is not released, so the address stays valid
  // and unique for as long as the process runs. Binding code stores this same object as the
  // default of arguments, which is what makes the identity test in given() work.
  static PyObject* sentinel = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
  return sentinel;
}
// Compares identity, not equality, so no __eq__ of the caller's object runs. A caller's own
// object() is a different object and counts as given.
bool given(nb::handle h) { return !h.is(missing()); }

// The scalar converters share the signature (name, handle), which is what lets PAYLOAD_RW take any
// of them as its conv parameter. A new converter meant for that macro has to keep this shape.
double f64(const char* name, nb::handle h) { return arg(name, to_float, h); }
bool flag(const char* name, nb::handle h) { return arg(name, to_strict_bool, h); }
std::string text(const char* name, nb::handle h) { return str_arg(name, h); }
// None alone becomes nullopt. Any other object, an empty str included, goes through text(), so "no
// value" and "empty value" stay distinct in the stored optional.
std::optional<std::string> opt_text(const char* name, nb::handle h) {
  if (h.is_none()) return std::nullopt;
  return text(name, h);
}
std::pair<double, double> pair(const char* name, nb::handle h) { return arg(name, to_pair, h); }
// Reads the whole sequence first and counts afterwards, so an item that is not a number is
// reported before a wrong length. With [1, 2] the numbers convert and the error then says it got
// 2.
geo::Point3 three(const char* name, nb::handle h) {
  return arg(
      name,
      [](nb::handle o) {
        std::vector<double> v = to_float_seq(o);
        if (v.size() != 3) raise_type_error("expected a sequence of 3 numbers, got " + std::to_string(v.size()));
        return geo::Point3{v[0], v[1], v[2]};
      },
      h);
}
// Reads a 4×4 matrix row by row: m[r][c] is item c of row r. The count is tested twice, first to
// refuse long input before it is walked and again after reading, because the first test lets input
// that is too short pass.
core_specs::RowMatrix matrix(const char* name, nb::handle h) {
  return arg(
      name,
      [](nb::handle o) {
        // Too many rows or columns are refused by their length before any is
        // read (a broadcast array of 10**12 rows would take hours to walk).
        if (longer_than(o, 4)) raise_type_error("expected 4 rows, got " + std::to_string(PyObject_Length(o.ptr())));
        // All rows are read before the exact column counts are tested below. A bad number in the
        // last row is therefore reported ahead of a first row with only three columns, whereas a
        // row longer than 4 stops the reading at once.
        std::vector<std::vector<double>> rows = sequence_of<std::vector<double>>(o, [](nb::handle r) {
          if (longer_than(r, 4)) raise_type_error("expected 4 columns, got " + std::to_string(PyObject_Length(r.ptr())));
          return to_float_seq(r);
        });
        // Three rows get past the early length test and stop here. The exact checks also protect
        // the copy loop, which indexes rows[r] and rows[r][c] from 0 to 3 without bounds checks of
        // its own.
        if (rows.size() != 4) raise_type_error("expected 4 rows, got " + std::to_string(rows.size()));
        core_specs::RowMatrix m{};
        for (int r = 0; r < 4; ++r) {
          // Has to come before the inner loop: a row of 3 numbers has no rows[r][3] to read.
          if (rows[r].size() != 4) raise_type_error("expected 4 columns, got " + std::to_string(rows[r].size()));
          for (int c = 0; c < 4; ++c) m[r][c] = rows[r][c];
        }
        return m;
      },
      h);
}
// Takes a new reference to each item and looks at no types. For the aggregate's transformers the
// items are interpreted later, in PyAggregateSpec::to_core, so an unsuitable object gets through
// the constructor and the setter.
std::vector<nb::object> objects(const char* name, nb::handle h) {
  return arg(name, [](nb::handle o) { return sequence_of<nb::object>(o, [](nb::handle i) { return nb::borrow(i); }); }, h);
}
// Items must already be str instances. A number is refused with a type error rather than turned
// into its text, so a key list cannot silently hold "1" where the caller passed 1.
std::vector<std::string> texts(const char* name, nb::handle h) {
  return arg(
      name,
      [](nb::handle o) {
        return sequence_of<std::string>(o, [](nb::handle i) {
          if (!PyUnicode_Check(i.ptr())) raise_type_error(not_instance_message(i, "str"));
          return to_utf8(i);
        });
      },
      h);
}
// Checks each item's type and returns copies, so the result does not depend on the Python objects
// staying alive. With T = PyMarker, instances of the variants pass too, since they derive from it,
// and their copies keep kind, uid and tag. The argument cls is just the type name shown in the
// error.
template <class T>
std::vector<T> instances(const char* name, const char* cls, nb::handle h) {
  return arg(
      name,
      [cls](nb::handle o) {
        return sequence_of<T>(o, [cls](nb::handle i) {
          if (!nb::isinstance<T>(i)) raise_type_error(not_instance_message(i, cls));
          return nb::cast<T>(i);
        });
      },
      h);
}
std::int32_t i32(const char* name, nb::handle h) {
  return arg(
      name,
      [name](nb::handle o) -> std::int32_t {
        // PyLong_Check also accepts subclasses of int, so True passes and becomes 1. A float such
        // as 100.0 is refused here instead of being truncated.
        if (!PyLong_Check(o.ptr())) raise_type_error(not_instance_message(o, "int"));
        // Returns -1 both for the integer -1 and for a value that does not fit in 64 bits. Only
        // the pending Python error tells the two apart, hence the PyErr_Occurred test in the next
        // condition.
        long long v = PyLong_AsLongLong(o.ptr());
        // Two kinds of overflow meet here: 2**70 does not fit in a long long and leaves a Python
        // error pending, while 2**31 = 2147483648 converts without error but is one more than
        // INT32_MAX. Both end in the same message.
        if (PyErr_Occurred() || v < INT32_MIN || v > INT32_MAX) {
          // Drops the interpreter's own OverflowError, if there is one, before the error that
          // names the argument is raised. For a value such as 2**31 nothing is pending and this
          // does nothing.
          PyErr_Clear();
          raise_overflow_error(std::string("argument '") + name + "': out of range integral type conversion attempted");
        }
        return static_cast<std::int32_t>(v);
      },
      h);
}
// The mode is kept as its raw uint8_t, and the air_assist getter casts it back to the enum. The
// two casts must stay a matching pair; None is stored as nullopt and reads back as None.
std::optional<std::uint8_t> opt_air(const char* name, nb::handle h) {
  if (h.is_none()) return std::nullopt;
  return static_cast<std::uint8_t>(to_air_assist_mode(name, h));
}
// Works like opt_air, for the power mode: validated as an enum, stored as a byte, and cast back by
// the power_mode getter.
std::optional<std::uint8_t> opt_power_mode(const char* name, nb::handle h) {
  if (h.is_none()) return std::nullopt;
  return static_cast<std::uint8_t>(to_power_mode(name, h));
}

// Returns the pairs in the caller's order and does not merge repeated layer uids: two entries for
// one uid give two pairs.
std::vector<std::pair<std::string, geo::Point3>> layer_offsets(nb::handle h) {
  return arg(
      "layer_wcs_offsets",
      [](nb::handle o) {
        return sequence_of<std::pair<std::string, geo::Point3>>(o, [](nb::handle i) {
          // The outer pair has to be a real tuple, while the point goes through to_float_seq. So
          // ("a", (0, 0, 5)) is accepted and ["a", (0, 0, 5)] is refused. The check also makes the
          // PyTuple_ calls below valid.
          if (!PyTuple_Check(i.ptr())) raise_type_error(not_instance_message(i, "tuple"));
          if (PyTuple_Size(i.ptr()) != 2) raise_type_error("expected a (str, (x, y, z)) pair");
          // PyTuple_GetItem returns borrowed references. They stay valid because the tuple holds
          // them and cannot be changed while k and v are converted below.
          nb::handle k = PyTuple_GetItem(i.ptr(), 0), v = PyTuple_GetItem(i.ptr(), 1);
          if (!PyUnicode_Check(k.ptr())) raise_type_error(not_instance_message(k, "str"));
          std::vector<double> p = to_float_seq(v);
          if (p.size() != 3) raise_type_error("expected a sequence of 3 numbers, got " + std::to_string(p.size()));
          return std::make_pair(to_utf8(k), geo::Point3{p[0], p[1], p[2]});
        });
      },
      h);
}

// ---- results ----

nb::object marker_to_py(const PyMarker& m) {
  // Each variant is built around its own copy, so the Python object does not point into the spec
  // it was read from and may outlive it.
  PyMarker copy = m;
  // The C++ type of m is plain PyMarker by now, whatever the caller passed in, so the kind is the
  // only record of the variant. A new kind needs its case here as well as its marker_variant call
  // in bind_markers.
  switch (m.marker.kind) {
    case Kind::JobStart: return nb::cast(JobStartM{copy});
    case Kind::JobEnd: return nb::cast(JobEndM{copy});
    case Kind::LayerStart: return nb::cast(LayerStartM{copy});
    case Kind::LayerEnd: return nb::cast(LayerEndM{copy});
    case Kind::WorkpieceStart: return nb::cast(WorkpieceStartM{copy});
    case Kind::WorkpieceEnd: return nb::cast(WorkpieceEndM{copy});
  }
  // Reached only for a kind value that none of the cases names. Leaving out a default label lets
  // compilers that check enum switches report a kind that was forgotten.
  return nb::none();
}
// Builds a new list with new marker objects at each call. Appending to the list a getter returned
// does not change the spec.
nb::list markers_to_py(const std::vector<PyMarker>& ms) {
  nb::list l;
  for (const auto& m : ms) l.append(marker_to_py(m));
  return l;
}
// The list is new but the items are the held objects themselves. After
// payload.transformers.append(t) the payload still has its old transformers; the caller has to
// assign a whole list, which runs the setter. Changes made to an item itself do reach the payload.
nb::list objects_to_py(const std::vector<nb::object>& v) {
  nb::list l;
  for (const auto& o : v) l.append(o);
  return l;
}
// Gives a list of four 4-tuples in the same row order that matrix() reads, so rows[1][3] in Python
// is m[1][3] here.
nb::list matrix_to_py(const core_specs::RowMatrix& m) {
  nb::list rows;
  for (const auto& r : m) rows.append(nb::make_tuple(r[0], r[1], r[2], r[3]));
  return rows;
}
nb::tuple point_to_py(geo::Point3 p) { return nb::make_tuple(p.x, p.y, p.z); }

// Strips the Python-side wrapper: kind and uid go on to the core, and the tag stays behind. Order
// is kept, which matters because markers are emitted in sequence.
std::vector<core_specs::Marker> core_markers(const std::vector<PyMarker>& ms) {
  std::vector<core_specs::Marker> out;
  out.reserve(ms.size());
  for (const auto& m : ms) out.push_back(m.marker);
  return out;
}

// ---- classes ----

template <class T>
void marker_variant(nb::handle base, const char* name, Kind kind, bool with_uid, const char* doc) {
  // Passing the Marker class as the scope makes the variant an attribute of it, as in
  // Marker.JobStart. Naming PyMarker as the C++ base makes it a subclass, so it inherits _tag and
  // passes the PyMarker test in instances(). The base must already be bound at this point.
  nb::class_<T, PyMarker> cls(base, name, doc);
  if (with_uid) {
    cls.def(
        "__init__",
        [kind](T* self, nb::handle uid, nb::handle tag) {
          // Both arguments are converted into locals before the placement new. If one of them
          // raises, self is still raw storage and no half-built marker exists that would need
          // destroying.
          std::string u = text("uid", uid);
          bool t = flag("_tag", tag);
          // The kind was captured by value because this lambda outlives the marker_variant call
          // that made it. It is fixed per class, so Python code cannot choose a kind that
          // disagrees with the type.
          new (self) T{PyMarker{core_specs::Marker{kind, std::move(u)}, t}};
        },
        nb::arg("uid").none(), nb::arg("_tag").none(), nb::sig("def __init__(self, uid, _tag)"));
    cls.def_prop_ro("uid", [](const T& m) { return m.marker.uid; }, "The marker's uid.");
    // Lets a match statement take the fields by position, in constructor order. Every name listed
    // must be a readable attribute: uid is bound just above and _tag comes from the base class.
    cls.attr("__match_args__") = nb::make_tuple("uid", "_tag");
  } else {
    cls.def(
        "__init__",
        [kind](T* self, nb::handle tag) {
          bool t = flag("_tag", tag);
          // The uid stays default-constructed and this branch binds no uid property, so reading
          // uid on a job marker raises AttributeError instead of returning an empty text.
          new (self) T{PyMarker{core_specs::Marker{kind, {}}, t}};
        },
        nb::arg("_tag").none(), nb::sig("def __init__(self, _tag)"));
    cls.attr("__match_args__") = nb::make_tuple("_tag");
  }
  // Spells out the nested name, for example Marker.LayerEnd. Together with __module__ it gives the
  // path under which the class can be found again.
  cls.attr("__qualname__") = std::string("Marker.") + name;
  cls.attr("__module__") = MOD;
}

// No __init__ is bound, so calling the class from Python fails; instances come from
// PyAggregateOutput::from_arc. The getters return what was stored there: ops is the same Python
// object on each read, and ops_len is the count taken at that moment, which does not follow later
// edits to that object.
void bind_output(Module& m) {
  nb::class_<PyAggregateOutput>(m, "AggregateOutput",
                                "The result of the Aggregate stage: the concatenated and transformed Ops and\n"
                                "an optional time estimate. Made only by the pipeline.")
      .def_prop_ro("ops", [](const PyAggregateOutput& o) { return o.ops; },
                   "The concatenated Ops from all inputs in the aggregate.")
      .def_prop_ro("time_estimate", [](const PyAggregateOutput& o) { return o.time_estimate; },
                   "Estimated machining time in seconds, or None.")
      .def_prop_ro("ops_len", [](const PyAggregateOutput& o) { return o.ops_len; },
                   "Number of commands in the aggregated Ops.")
      .def("__repr__", [](const PyAggregateOutput& o) {
        // An estimate is written in the form Some(...), so 42 commands with an estimate of 12.5
        // seconds read AggregateOutput(ops_len=42, time_estimate=Some(12.5)). Without an estimate
        // the text is None.
        std::string est = o.time_estimate ? "Some(" + python_float(*o.time_estimate) + ")" : "None";
        return "AggregateOutput(ops_len=" + std::to_string(o.ops_len) + ", time_estimate=" + est + ")";
      });
  added_class(m, "AggregateOutput");
  nb::type<PyAggregateOutput>().attr("__module__") = MOD;
}

// Expands to the call after the dot, so it is used as .PAYLOAD_RW(...) inside the binding chain.
// One token serves as the C++ member, the Python attribute name and the name handed to the
// converter, which keeps the three equal. Because .none() lets None reach the converter, that
// function decides whether None is an error or an absent value. If it throws, the assignment does
// not happen and the old value stays.
#define PAYLOAD_RW(field, conv, doc)                                                                  \
  def_prop_rw(                                                                                        \
      #field, [](const PyComputePayload& p) { return p.field; },                                      \
      [](PyComputePayload& p, nb::handle v) { p.field = conv(#field, v); }, nb::arg("value").none(), doc)

// The setters use the same converters as the constructor, so an assigned value passes the same
// checks as one given at construction. The assembler has a getter only and is fixed once the
// payload exists.
void bind_payload(Module& m) {
  nb::class_<PyComputePayload>(
      m, "ComputePayload",
      "The opaque parameter bundle of a Compute stage node.\n\n"
      "The pipeline's compute stage spec stores it as an opaque value; the CNC\n"
      "converter unpacks it during traversal.\n\n"
      ":param assembler: The assembler that drives the node (an ``Assembler`` wrapping a spec\n"
      "    such as ``ContourSpec`` or ``AdaptiveClearingSpec``).\n"
      ":param transformers: Optional list of transformer specs applied post-assembly.\n"
      ":param state_source_keys: Source keys for cleared-area state threading (CNC only).")
      .def(
          "__init__",
          [](PyComputePayload* self, nb::handle assembler, nb::handle transformers, nb::handle state_source_keys,
             nb::handle power, nb::handle cut_speed, nb::handle head_uid, nb::handle air_assist, nb::handle profile,
             nb::handle wavelength_nm, nb::handle max_power_watts, nb::handle spot_size_mm,
             nb::handle scan_speed_mm_per_s, nb::handle power_mode) {
            // Collects the values in a local that starts with the struct's own defaults. For
            // transformers, state_source_keys and spot_size_mm an omitted argument leaves that
            // default in place. The nb::sig text below only displays defaults such as (0.1, 0.1),
            // so a change to the struct's initialisers has to be repeated there by hand.
            PyComputePayload p;
            // Holds a strong reference to whatever object was passed and checks no type at this
            // point.
            p.assembler = nb::borrow(assembler);
            if (given(transformers)) p.transformers = objects("transformers", transformers);
            if (given(state_source_keys)) p.state_source_keys = texts("state_source_keys", state_source_keys);
            p.power = f64("power", power);
            p.cut_speed = i32("cut_speed", cut_speed);
            p.head_uid = opt_text("head_uid", head_uid);
            p.air_assist = opt_air("air_assist", air_assist);
            p.profile = flag("profile", profile);
            p.wavelength_nm = f64("wavelength_nm", wavelength_nm);
            p.max_power_watts = f64("max_power_watts", max_power_watts);
            if (given(spot_size_mm)) p.spot_size_mm = pair("spot_size_mm", spot_size_mm);
            p.scan_speed_mm_per_s = f64("scan_speed_mm_per_s", scan_speed_mm_per_s);
            p.power_mode = opt_power_mode("power_mode", power_mode);
            new (self) PyComputePayload(std::move(p));
          },
          nb::arg("assembler").none(), nb::arg("transformers").none() = missing(),
          nb::arg("state_source_keys").none() = missing(), nb::arg("power").none() = 0.0,
          nb::arg("cut_speed").none() = 0, nb::arg("head_uid").none() = nb::none(),
          nb::arg("air_assist").none() = nb::none(), nb::arg("profile").none() = false,
          nb::arg("wavelength_nm").none() = 0.0, nb::arg("max_power_watts").none() = 0.0,
          nb::arg("spot_size_mm").none() = missing(), nb::arg("scan_speed_mm_per_s").none() = 100.0,
          nb::arg("power_mode").none() = nb::none(),
          nb::sig("def __init__(self, assembler, transformers=[], state_source_keys=[], power=0.0, cut_speed=0, "
                  "head_uid=None, air_assist=None, profile=False, wavelength_nm=0.0, max_power_watts=0.0, "
                  "spot_size_mm=(0.1, 0.1), scan_speed_mm_per_s=100.0, power_mode=None)"))
      .def_prop_ro("assembler", [](const PyComputePayload& p) { return p.assembler; },
                   "The assembler that drives the node.")
      .def_prop_rw(
          "transformers", [](const PyComputePayload& p) { return objects_to_py(p.transformers); },
          [](PyComputePayload& p, nb::handle v) { p.transformers = objects("transformers", v); },
          nb::arg("value").none(), "Optional list of transformer specs applied post-assembly.")
      .def_prop_rw(
          "state_source_keys", [](const PyComputePayload& p) { return p.state_source_keys; },
          [](PyComputePayload& p, nb::handle v) { p.state_source_keys = texts("state_source_keys", v); },
          nb::arg("value").none(), "Source keys for cleared-area state threading (CNC only).")
      .PAYLOAD_RW(power, f64, "Laser power fraction (0.0 to 1.0), injected as SetPower.")
      .PAYLOAD_RW(cut_speed, i32, "Cut speed (mm/min), injected as SetFeedRate.")
      .PAYLOAD_RW(head_uid, opt_text, "Active head or laser uid, injected as SetHead.")
      .def_prop_rw(
          "air_assist",
          [](const PyComputePayload& p) -> nb::object {
            // Undoes the cast made in opt_air. An empty optional must be tested first, since
            // dereferencing it would be undefined; it reads as None.
            return p.air_assist ? to_py(static_cast<ops::AirAssistMode>(*p.air_assist)) : nb::none();
          },
          [](PyComputePayload& p, nb::handle v) { p.air_assist = opt_air("value", v); }, nb::arg("value").none(),
          "Air assist mode, injected as SetAirAssist.")
      .PAYLOAD_RW(profile, flag,
                  "Print a profiling report to stdout after this node's faces have\nbeen assembled (default False).")
      .PAYLOAD_RW(wavelength_nm, f64,
                  "Laser emission wavelength in nm for the burn fluence model\n"
                  "(default 0 \u2192 renderer falls back to full absorption).")
      .PAYLOAD_RW(max_power_watts, f64,
                  "Optical output power in watts at full power for the burn\n"
                  "fluence model (default 0 \u2192 neutral fallback).")
      .PAYLOAD_RW(spot_size_mm, pair, "Beam spot size (x, y) in mm for the burn fluence model.")
      .PAYLOAD_RW(scan_speed_mm_per_s, f64, "Scan speed in mm/s for the burn fluence model (default 100).")
      .def_prop_rw(
          "power_mode",
          [](const PyComputePayload& p) -> nb::object {
            // Same round trip as air_assist: the stored byte becomes a PowerMode again, and an
            // empty optional becomes None.
            return p.power_mode ? to_py(static_cast<ops::PowerMode>(*p.power_mode)) : nb::none();
          },
          [](PyComputePayload& p, nb::handle v) { p.power_mode = opt_power_mode("value", v); },
          nb::arg("value").none(), "Laser power mode, injected as SetPowerMode.");
  added_class(m, "ComputePayload");
  nb::type<PyComputePayload>().attr("__module__") = MOD;
}

// Binds the base first, because nanobind has to know PyMarker before a class can derive from it.
// The base has no __init__, so Python code creates markers through the variants.
void bind_markers(Module& m) {
  nb::class_<PyMarker> base(m, "Marker",
                            "Declarative markers for aggregate groups.\n\n"
                            "``_tag`` exists only for the type-stub generator: it is always true; pass it\n"
                            "as a keyword, for example ``Marker.JobStart(_tag=True)``,\n"
                            "``Marker.LayerStart(uid=\"my-layer\", _tag=True)`` or\n"
                            "``Marker.WorkpieceEnd(uid=\"my-wp\", _tag=True)``.");
  // Bound once on the base and inherited by the variants, which also list it in their
  // __match_args__.
  base.def_prop_ro("_tag", [](const PyMarker& p) { return p.tag; }, "Always true.");
  added_class(m, "Marker");
  base.attr("__module__") = MOD;
  // The C++ type, the Python name and the Kind in these calls must agree with the switch in
  // marker_to_py. If they differed, a marker would come back from a spec as another class than the
  // one put in. Job markers pass false because a job has no uid.
  marker_variant<JobStartM>(base, "JobStart", Kind::JobStart, false, "Marks the beginning of a job.");
  marker_variant<JobEndM>(base, "JobEnd", Kind::JobEnd, false, "Marks the end of a job.");
  marker_variant<LayerStartM>(base, "LayerStart", Kind::LayerStart, true, "Marks the start of a layer with the given UID.");
  marker_variant<LayerEndM>(base, "LayerEnd", Kind::LayerEnd, true, "Marks the end of a layer with the given UID.");
  marker_variant<WorkpieceStartM>(base, "WorkpieceStart", Kind::WorkpieceStart, true,
                                  "Marks the start of a workpiece with the given UID.");
  marker_variant<WorkpieceEndM>(base, "WorkpieceEnd", Kind::WorkpieceEnd, true,
                                "Marks the end of a workpiece with the given UID.");
}

// Binds the core struct directly, without a Python-side wrapper, so PyAggregateSpec::to_core can
// assign it as it is. There are no setters: other rates need a new object.
void bind_machine(Module& m) {
  nb::class_<core_specs::MachineParams>(m, "MachineParams",
                               "Machine parameters for time estimation.\n\n"
                               "The rates are used for time estimation; the default of 0.0 for all three\n"
                               "disables the estimate, which is then ``None``.")
      .def(
          "__init__",
          [](core_specs::MachineParams* self, nb::handle feed, nb::handle rapid, nb::handle accel) {
            // The values are matched to the fields by position and all of them are doubles, so a
            // swapped pair would compile without complaint. Brace initialisation evaluates from
            // left to right, so with several bad arguments the first one is reported.
            new (self) core_specs::MachineParams{f64("default_feed_rate", feed), f64("default_rapid_rate", rapid),
                                        f64("acceleration", accel)};
          },
          nb::arg("default_feed_rate").none() = 0.0, nb::arg("default_rapid_rate").none() = 0.0,
          nb::arg("acceleration").none() = 0.0,
          nb::sig("def __init__(self, default_feed_rate=0.0, default_rapid_rate=0.0, acceleration=0.0)"))
      .def_prop_ro("default_feed_rate", [](const core_specs::MachineParams& p) { return p.default_feed_rate; },
                   "Default feed rate (mm/min) for cutting moves.")
      .def_prop_ro("default_rapid_rate", [](const core_specs::MachineParams& p) { return p.default_rapid_rate; },
                   "Default rapid rate (mm/min) for travel moves.")
      .def_prop_ro("acceleration", [](const core_specs::MachineParams& p) { return p.acceleration; },
                   "Acceleration (mm/s\u00b2) for time estimation.");
  added_class(m, "MachineParams");
  nb::type<core_specs::MachineParams>().attr("__module__") = MOD;
}

// Copies the group explicitly, so the Python object owns its data and may outlive the spec. Two
// reads of spec.groups give equal but distinct objects.
nb::object group_to_py(const PyAggregateGroup& g) { return nb::cast(PyAggregateGroup(g)); }

// AggregateSpec is bound before the link mode, group and input classes it works with. That order
// is fine because the type checks and casts look classes up when a method runs, by which time
// register_specs has bound them.
void bind_aggregate(Module& m) {
  nb::class_<PyAggregateSpec>(m, "AggregateSpec",
                              "Configuration of the Aggregate stage.\n\n"
                              "Concatenates Ops from several upstream nodes, wraps them in job, layer and\n"
                              "workpiece start and end markers, applies per-input placement and scaling,\n"
                              "optionally links consecutive inputs with travel moves, and applies batch\n"
                              "transformers.")
      .def(
          "__init__",
          [](PyAggregateSpec* self, nb::handle wrap_start, nb::handle groups, nb::handle wrap_end, nb::handle machine,
             nb::handle transformers) {
            // Filled completely before it is moved into self, so an argument that fails to convert
            // leaves no spec behind. Markers and groups are copied in, and transformers are kept
            // as Python objects until to_core.
            PyAggregateSpec s;
            s.wrap_start = instances<PyMarker>("wrap_start", "Marker", wrap_start);
            s.groups = instances<PyAggregateGroup>("groups", "AggregateGroup", groups);
            s.wrap_end = instances<PyMarker>("wrap_end", "Marker", wrap_end);
            // The type is checked by hand so that the error names the class the caller should
            // pass. None has no special meaning here and is refused like any other wrong type.
            s.machine = arg(
                "machine",
                [](nb::handle o) {
                  if (!nb::isinstance<core_specs::MachineParams>(o)) raise_type_error(not_instance_message(o, "MachineParams"));
                  return nb::cast<core_specs::MachineParams>(o);
                },
                machine);
            if (given(transformers)) s.transformers = objects("transformers", transformers);
            new (self) PyAggregateSpec(std::move(s));
          },
          nb::arg("wrap_start").none(), nb::arg("groups").none(), nb::arg("wrap_end").none(), nb::arg("machine").none(),
          nb::arg("transformers").none() = missing(),
          nb::sig("def __init__(self, wrap_start, groups, wrap_end, machine, transformers=[])"))
      .def_prop_ro("wrap_start", [](const PyAggregateSpec& s) { return markers_to_py(s.wrap_start); },
                   "Markers emitted before all groups.")
      .def_prop_ro(
          "groups",
          [](const PyAggregateSpec& s) {
            nb::list l;
            for (const auto& g : s.groups) l.append(group_to_py(g));
            return l;
          },
          "Groups of inputs, each processed in order.")
      .def_prop_ro("wrap_end", [](const PyAggregateSpec& s) { return markers_to_py(s.wrap_end); },
                   "Markers emitted after all groups.")
      .def_prop_ro("machine", [](const PyAggregateSpec& s) { return s.machine; }, "Machine parameters for time estimation.")
      .def_prop_rw(
          "transformers", [](const PyAggregateSpec& s) { return objects_to_py(s.transformers); },
          [](PyAggregateSpec& s, nb::handle v) { s.transformers = objects("transformers", v); }, nb::arg("value").none(),
          "Batch transformers applied to the aggregated Ops.");
  added_class(m, "AggregateSpec");
  nb::type<PyAggregateSpec>().attr("__module__") = MOD;

  nb::class_<PyLinkMode>(m, "LinkMode",
                         "Controls inter-input linking in an AggregateGroup.\n\n"
                         "Create via class methods:\n  LinkMode.none()\n  LinkMode.sequential(safe_z=2.0)")
      .def_prop_ro("tag", [](const PyLinkMode& l) { return l.tag; }, "\"none\" or \"sequential\".")
      .def_prop_ro("safe_z", [](const PyLinkMode& l) { return l.safe_z; }, "Safe Z height (mm).");
  added_class(m, "LinkMode");
  nb::type<PyLinkMode>().attr("__module__") = MOD;
  {
    nb::handle tp = nb::type<PyLinkMode>();
    // Wraps the function in Python's own classmethod and sets it on the finished type. Calls such
    // as LinkMode.none() then pass the class as first argument, which is why both lambdas take a
    // leading handle they do not use. The result is a plain LinkMode even when called on a
    // subclass.
    auto classmethod = [&](const char* name, nb::object fn) {
      nb::setattr(tp, name, nb::module_::import_("builtins").attr("classmethod")(fn));
    };
    classmethod("none", nb::cpp_function([](nb::handle) { return PyLinkMode{"none", 0.0}; }, nb::arg("cls"),
                                         nb::name("none"), nb::sig("def none(cls)"),
                                         "Create a link mode without linking."));
    // PyAggregateGroup::to_core compares the tag with this exact word. Changing the spelling in
    // one place only would turn linking off without any error.
    classmethod("sequential",
                nb::cpp_function(
                    [](nb::handle, nb::handle safe_z) { return PyLinkMode{"sequential", f64("safe_z", safe_z)}; },
                    nb::arg("cls"), nb::arg("safe_z").none(), nb::name("sequential"),
                    nb::sig("def sequential(cls, safe_z)"),
                    "Create a link mode that emits retract, XY travel and plunge moves between consecutive\n"
                    "inputs.\n\n:param safe_z: Z height for retract and final lift."));
  }

  nb::class_<PyAggregateGroup>(m, "AggregateGroup",
                               "A group of inputs that emits its own start and end markers, processes its\n"
                               "inputs in order (linking consecutive inputs when the link mode is\n"
                               "Sequential) and supports per-input placement and scaling.")
      .def(
          "__init__",
          [](PyAggregateGroup* self, nb::handle start_markers, nb::handle inputs, nb::handle end_markers,
             nb::handle link_mode) {
            PyAggregateGroup g;
            g.start_markers = instances<PyMarker>("start_markers", "Marker", start_markers);
            g.inputs = instances<PyAggregateInput>("inputs", "AggregateInput", inputs);
            g.end_markers = instances<PyMarker>("end_markers", "Marker", end_markers);
            // None means the same as leaving the argument out: the group keeps the link mode it
            // was default-constructed with. This differs from arguments whose default is
            // missing(), where an explicit None goes to the converter.
            if (!link_mode.is_none()) {
              g.link_mode = arg(
                  "link_mode",
                  [](nb::handle o) {
                    if (!nb::isinstance<PyLinkMode>(o)) raise_type_error(not_instance_message(o, "LinkMode"));
                    return nb::cast<PyLinkMode>(o);
                  },
                  link_mode);
            }
            new (self) PyAggregateGroup(std::move(g));
          },
          nb::arg("start_markers").none(), nb::arg("inputs").none(), nb::arg("end_markers").none(),
          nb::arg("link_mode").none() = nb::none(),
          nb::sig("def __init__(self, start_markers, inputs, end_markers, link_mode=None)"))
      .def_prop_ro("start_markers", [](const PyAggregateGroup& g) { return markers_to_py(g.start_markers); },
                   "Markers emitted before this group's inputs.")
      .def_prop_ro("inputs", [](const PyAggregateGroup& g) {
            nb::list l;
            // Each input is copied into its own Python object, for the same reason as in
            // group_to_py: the list must not refer to storage inside the group.
            for (const auto& i : g.inputs) l.append(nb::cast(PyAggregateInput(i)));
            return l; }, "Upstream inputs to concatenate (in order).")
      .def_prop_ro("end_markers", [](const PyAggregateGroup& g) { return markers_to_py(g.end_markers); },
                   "Markers emitted after this group's inputs.")
      .def_prop_ro("link_mode", [](const PyAggregateGroup& g) { return g.link_mode; },
                   "Linking between consecutive inputs.");
  added_class(m, "AggregateGroup");
  nb::type<PyAggregateGroup>().attr("__module__") = MOD;

  nb::class_<PyAggregateInput>(m, "AggregateInput",
                               "Identifies an upstream node by key and optionally applies a placement matrix\n"
                               "and uniform scaling.")
      .def(
          "__init__",
          [](PyAggregateInput* self, nb::handle source_key, nb::handle placement, nb::handle uid, nb::handle target) {
            // Builds the core record directly, and the Python class is a thin wrapper around it,
            // so PyAggregateGroup::to_core can hand on i.input without converting again.
            core_specs::AggregateInput in;
            in.source_key = text("source_key", source_key);
            in.placement_matrix = matrix("placement_matrix", placement);
            in.uid = text("uid", uid);
            // When left out, the core struct's own default stays. The signature text shows (0.0,
            // 0.0), which has to match that default.
            if (given(target)) in.target_dimensions = pair("target_dimensions", target);
            new (self) PyAggregateInput{std::move(in)};
          },
          nb::arg("source_key").none(), nb::arg("placement_matrix").none(), nb::arg("uid").none() = "",
          nb::arg("target_dimensions").none() = missing(),
          nb::sig("def __init__(self, source_key, placement_matrix, uid=\"\", target_dimensions=(0.0, 0.0))"))
      .def_prop_ro("source_key", [](const PyAggregateInput& i) { return i.input.source_key; },
                   "Key of the upstream node whose Ops to consume.")
      .def_prop_ro("placement_matrix", [](const PyAggregateInput& i) { return matrix_to_py(i.input.placement_matrix); },
                   "4\u00d74 placement matrix (row-major) applied to all points in\nthe source Ops.")
      .def_prop_ro("uid", [](const PyAggregateInput& i) { return i.input.uid; },
                   "Optional UID carried through for marker correlation (not\nused by the pipeline core).")
      .def_prop_ro("target_dimensions", [](const PyAggregateInput& i) { return i.input.target_dimensions; },
                   "Target size (width, height) in mm for uniform scaling; (0, 0) means no scaling.");
  added_class(m, "AggregateInput");
  nb::type<PyAggregateInput>().attr("__module__") = MOD;
}

void bind_encode(Module& m) {
  nb::class_<PyEncodeSpec>(m, "EncodeSpec",
                           "An encode-only compute stage: the pipeline's generic stage spec has no Encode\n"
                           "variant, since encoding is a CNC concern.")
      .def(
          "__init__",
          [](PyEncodeSpec* self, nb::handle source_key, nb::handle encoder) {
            std::string k = text("source_key", source_key);
            // Looks the Encoder class up when a spec is constructed, not when this module is
            // bound, so tolvik.ops.convert does not have to be importable at that time. Later
            // calls find the module in Python's import cache. A failed import raises from the
            // constructor.
            nb::object cls = nb::module_::import_("tolvik.ops.convert").attr("Encoder");
            arg(
                "encoder",
                [&](nb::handle o) {
                  // The result has three cases: 1 for an instance, 0 for none, and -1 when the
                  // check itself raised. The -1 must be tested first, as it would otherwise count
                  // as true and leave a Python error pending.
                  int ok = PyObject_IsInstance(o.ptr(), cls.ptr());
                  if (ok < 0) throw nb::python_error();
                  if (!ok) raise_type_error(not_instance_message(o, "Encoder"));
                  // The value is not used. The call to arg is made for the check alone, and the
                  // encoder itself is stored below.
                  return 0;
                },
                encoder);
            new (self) PyEncodeSpec{std::move(k), nb::borrow(encoder)};
          },
          nb::arg("source_key").none(), nb::arg("encoder").none(), nb::sig("def __init__(self, source_key, encoder)"))
      .def_prop_ro("source_key", [](const PyEncodeSpec& s) { return s.source_key; },
                   "Key of the upstream node whose Ops to encode.")
      .def_prop_ro("encoder", [](const PyEncodeSpec& s) { return s.encoder; },
                   "The encoder (an ``Encoder`` wrapping e.g. a ``GcodeSpec`` or ``VertexSpec``).");
  added_class(m, "EncodeSpec");
  nb::type<PyEncodeSpec>().attr("__module__") = MOD;
}

void bind_machine_transform(Module& m) {
  nb::class_<PyMachineTransformSpec>(
      m, "MachineTransformSpec",
      "Configuration for the machine-transform pipeline stage.\n\n"
      "Converts world-space Ops into machine-space Ops by applying\n"
      "curve linearization, per-layer rotary axis mapping, world\u2192machine\n"
      "coordinate transforms, WCS offsets, Z-flip, and AXIS_REPLACEMENT\n"
      "downstream conversion.")
      .def(
          "__init__",
          [](PyMachineTransformSpec* self, nb::handle source_key, nb::handle linearize, nb::handle w2m,
             nb::handle default_offset, nb::handle layer_offs, nb::handle reverse_z, nb::handle rotary) {
            // The plain values go straight into the embedded core spec, while the rotary mappings
            // are stored beside it as Python objects. PyMachineTransformSpec::to_core puts the two
            // parts together.
            PyMachineTransformSpec s;
            s.spec.source_key = text("source_key", source_key);
            s.spec.linearize_curves = flag("linearize_curves", linearize);
            s.spec.world_to_machine = matrix("world_to_machine", w2m);
            s.spec.default_wcs_offset = three("default_wcs_offset", default_offset);
            s.spec.layer_wcs_offsets = layer_offsets(layer_offs);
            s.spec.reverse_z = flag("reverse_z", reverse_z);
            s.rotary_mappings = arg(
                "rotary_mappings",
                [](nb::handle o) {
                  return sequence_of<nb::object>(o, [](nb::handle i) {
                    // Checking the type here means a wrong item fails in the constructor, where
                    // the argument can be named, and not later in to_core. What is kept is a
                    // reference, so the getter returns the very objects the caller passed.
                    if (!nb::isinstance<PyRotaryMappingSpec>(i)) raise_type_error(not_instance_message(i, "RotaryMappingSpec"));
                    return nb::borrow(i);
                  });
                },
                rotary);
            new (self) PyMachineTransformSpec(std::move(s));
          },
          nb::arg("source_key").none(), nb::arg("linearize_curves").none(), nb::arg("world_to_machine").none(),
          nb::arg("default_wcs_offset").none(), nb::arg("layer_wcs_offsets").none(), nb::arg("reverse_z").none(),
          nb::arg("rotary_mappings").none(),
          nb::sig("def __init__(self, source_key, linearize_curves, world_to_machine, default_wcs_offset, "
                  "layer_wcs_offsets, reverse_z, rotary_mappings)"))
      .def_prop_ro("source_key", [](const PyMachineTransformSpec& s) { return s.spec.source_key; },
                   "Key of the upstream node whose Ops to transform.")
      .def_prop_ro("linearize_curves", [](const PyMachineTransformSpec& s) { return s.spec.linearize_curves; },
                   "When true, linearize Bezier curves before other transforms.")
      .def_prop_ro("world_to_machine", [](const PyMachineTransformSpec& s) { return matrix_to_py(s.spec.world_to_machine); },
                   "4\u00d74 world\u2192machine matrix (row-major).")
      .def_prop_ro("default_wcs_offset", [](const PyMachineTransformSpec& s) { return point_to_py(s.spec.default_wcs_offset); },
                   "Default per-layer WCS command offset (x, y, z).")
      .def_prop_ro(
          "layer_wcs_offsets",
          [](const PyMachineTransformSpec& s) {
            nb::list l;
            // Rebuilds each entry as (uid, (x, y, z)), the nested tuple form that layer_offsets
            // accepts, in stored order.
            for (const auto& [k, p] : s.spec.layer_wcs_offsets) l.append(nb::make_tuple(k, point_to_py(p)));
            return l;
          },
          "Per-layer WCS offsets, keyed by layer UID.")
      .def_prop_ro("reverse_z", [](const PyMachineTransformSpec& s) { return s.spec.reverse_z; },
                   "When true, negate Z after transforms.")
      .def_prop_ro("rotary_mappings", [](const PyMachineTransformSpec& s) { return objects_to_py(s.rotary_mappings); },
                   "Per-layer rotary mapping configs.");
  added_class(m, "MachineTransformSpec");
  nb::type<PyMachineTransformSpec>().attr("__module__") = MOD;

  nb::class_<PyRotaryMappingSpec>(m, "RotaryMappingSpec", "Per-layer rotary axis mapping configuration.")
      .def(
          "__init__",
          [](PyRotaryMappingSpec* self, nb::handle layer_uid, nb::handle diameter, nb::handle gear_ratio,
             nb::handle reverse, nb::handle axis_pos, nb::handle cyl_dir, nb::handle rotary_axis, nb::handle replaced,
             nb::handle mm_per_rotation) {
            core_specs::RotaryMappingSpec r;
            r.layer_uid = text("layer_uid", layer_uid);
            r.diameter = f64("diameter", diameter);
            r.gear_ratio = f64("gear_ratio", gear_ratio);
            r.reverse = flag("reverse", reverse);
            r.axis_position_3d = three("axis_position_3d", axis_pos);
            r.cylinder_dir = three("cylinder_dir", cyl_dir);
            r.rotary_axis = text("rotary_axis", rotary_axis);
            r.replaced_axis = opt_text("replaced_axis", replaced);
            // Only a world axis can be replaced; any other name would leave
            // the rotary value in y and clear the curves' y.
            if (r.replaced_axis && *r.replaced_axis != "X" && *r.replaced_axis != "Y" && *r.replaced_axis != "Z") {
              // %R prints the repr of the caller's own object, so quotes and stray spaces show in
              // the message. PyErr_Format leaves the error pending, and the python_error thrown
              // next picks it up.
              PyErr_Format(PyExc_ValueError, "replaced_axis must be \"X\", \"Y\", \"Z\" or None, got %R", replaced.ptr());
              throw nb::python_error();
            }
            r.mm_per_rotation = f64("mm_per_rotation", mm_per_rotation);
            new (self) PyRotaryMappingSpec{std::move(r)};
          },
          nb::arg("layer_uid").none(), nb::arg("diameter").none(), nb::arg("gear_ratio").none(),
          nb::arg("reverse").none(), nb::arg("axis_position_3d").none(), nb::arg("cylinder_dir").none(),
          nb::arg("rotary_axis").none(), nb::arg("replaced_axis").none(), nb::arg("mm_per_rotation").none(),
          nb::sig("def __init__(self, layer_uid, diameter, gear_ratio, reverse, axis_position_3d, cylinder_dir, "
                  "rotary_axis, replaced_axis, mm_per_rotation)"))
      .def_prop_ro("layer_uid", [](const PyRotaryMappingSpec& r) { return r.spec.layer_uid; },
                   "UID of the layer this rotary config applies to.")
      .def_prop_ro("diameter", [](const PyRotaryMappingSpec& r) { return r.spec.diameter; }, "Rotary workpiece diameter (mm).")
      .def_prop_ro("gear_ratio", [](const PyRotaryMappingSpec& r) { return r.spec.gear_ratio; }, "Gear ratio.")
      .def_prop_ro("reverse", [](const PyRotaryMappingSpec& r) { return r.spec.reverse; },
                   "When true, negate computed degree values.")
      .def_prop_ro("axis_position_3d", [](const PyRotaryMappingSpec& r) { return point_to_py(r.spec.axis_position_3d); },
                   "Axis mount position (x, y, z).")
      .def_prop_ro("cylinder_dir", [](const PyRotaryMappingSpec& r) { return point_to_py(r.spec.cylinder_dir); },
                   "Cylinder direction vector (x, y, z).")
      .def_prop_ro("rotary_axis", [](const PyRotaryMappingSpec& r) { return r.spec.rotary_axis; },
                   "Rotary axis name (e.g. A, B, C).")
      .def_prop_ro("replaced_axis", [](const PyRotaryMappingSpec& r) { return r.spec.replaced_axis; },
                   "Replaced world axis name or None for TRUE_4TH_AXIS.")
      .def_prop_ro("mm_per_rotation", [](const PyRotaryMappingSpec& r) { return r.spec.mm_per_rotation; },
                   "Millimetres per full rotation (0 = no conversion).");
  added_class(m, "RotaryMappingSpec");
  nb::type<PyRotaryMappingSpec>().attr("__module__") = MOD;
}

}  // namespace

core_specs::AggregateGroup PyAggregateGroup::to_core() const {
  core_specs::AggregateGroup g;
  // Reduces the tag to a bool and carries safe_z along in both cases: LinkMode.sequential(2.0)
  // gives {true, 2.0} and LinkMode.none() gives {false, 0.0}. The values are matched to the core
  // fields by position.
  g.link_mode = {link_mode.tag == "sequential", link_mode.safe_z};
  g.start_markers = core_markers(start_markers);
  for (const auto& i : inputs) g.inputs.push_back(i.input);
  g.end_markers = core_markers(end_markers);
  return g;
}

core_specs::AggregateSpec PyAggregateSpec::to_core() const {
  core_specs::AggregateSpec s;
  // The transformers are interpreted here, from the Python objects as they are at this moment, so
  // the caller must hold the interpreter lock. An object that extract_transformer refuses shows up
  // at this call and not when the spec was built. List order is kept.
  for (const auto& t : transformers) s.transformers.push_back(transform::extract_transformer(t));
  s.wrap_start = core_markers(wrap_start);
  for (const auto& g : groups) s.groups.push_back(g.to_core());
  s.wrap_end = core_markers(wrap_end);
  s.machine = machine;
  return s;
}

core_specs::MachineTransformSpec PyMachineTransformSpec::to_core() const {
  // Works on a copy, so this const method can be called repeatedly and gives a complete core spec
  // each time.
  core_specs::MachineTransformSpec s = spec;
  // The Python list is the single source of the mappings. Clearing first makes sure that nothing
  // held in the embedded spec is added to them or counted twice.
  s.rotary_mappings.clear();
  // Copies the core record out of each Python object, so the result holds no Python references.
  // Reaching into those objects needs the interpreter lock.
  for (const auto& r : rotary_mappings) s.rotary_mappings.push_back(ready_cast<const PyRotaryMappingSpec>(r).spec);
  return s;
}

nb::object PyAggregateOutput::from_arc(const pipeline::SharedOutput& output) {
  const auto* o = pipeline::downcast<core_specs::AggregateOutput>(output.get());
  // A different output type here means that the calling code broke its own contract, not that a
  // user passed a bad argument, hence a Panic and no Python type error. The check must precede the
  // first use of o.
  if (!o) throw lib::Panic("PyAggregateOutput holds non-AggregateOutput");
  // Takes a copy because the output is shared and read here as const. The cache reset on the next
  // line is called on this copy before Python gets to see it.
  ops::container::Ops shared = o->ops;
  shared.invalidate_time_cache();
  PyAggregateOutput out;
  out.time_estimate = o->time_estimate;
  // Counted from the source output, so it does not depend on where the move of the copy happens.
  // After the next line the local copy is moved from and must not be read.
  out.ops_len = o->ops.size();
  out.ops = ops_class::new_ops(std::move(shared));
  return nb::cast(std::move(out));
}

// The binders could run in another order, because a class is looked up when a method is called.
// Argument defaults are the exception, as nanobind converts them while binding, but those used
// here are numbers, bools, text, None and the sentinel, which need no class from this module. The
// requirement that a base precedes its variants is met inside bind_markers.
void register_specs(Module& execution) {
  Module m = new_module("specs", "CNC execution spec types.");
  bind_output(m);
  bind_payload(m);
  bind_markers(m);
  bind_machine(m);
  bind_aggregate(m);
  bind_encode(m);
  bind_machine_transform(m);
  // The module has no __all__.
  if (PyObject_HasAttrString(m.ptr(), "__all__")) nb::delattr(m, "__all__");
  // Attached after the binders have run, so the parent receives a module that already holds its
  // classes.
  add_submodule(execution, m);
  enter_sys_modules(MOD, m);
}

}  // namespace tolvik::py::cnc_specs
