// tolvik.ops.convert: EncodeOutput, GcodeDialectSpec, Encoder, GcodeSpec and
// PythonEncoder, and the conversion of a Python Encoder into a core one.
#include "python/bind/text.hpp"
#include "python/ops/convert/gcode_classes.hpp"
#include "python/ops/convert/preview_specs.hpp"

#include <nanobind/stl/string.h>

#include <array>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "ops/convert/gcode.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/transform/transform.hpp"
#include "python/registry.hpp"

namespace tolvik::py::convert {

namespace core_convert = ops::convert;
using ops::container::Ops;

namespace {

// Holds one immutable core output by shared pointer. The getters below read it in place, and
// PythonEncoder results are copied out of it, so nothing here changes an output once it is
// wrapped.
struct PyEncodeOutput {
  std::shared_ptr<const core_convert::EncodeOutput> value;
};
// The spec stays an unchecked Python object until encoder_into_core picks a core encoder by its
// type.
struct PyEncoder {
  nb::object spec;
};
// The dialect is kept as the Python object itself, so the getter hands back the very object that
// was passed in. The constructor has already checked its type, which is why encoder_into_core can
// cast it directly.
struct PyGcodeSpec {
  nb::object dialect;
  std::string context_json;
};
// The callable is stored without a check. An object that cannot be called shows up only when
// CallableEncoder::encode calls it, as a TypeError turned into a failed outcome.
struct PyPythonEncoder {
  nb::object callable;
  std::string name;
};

// Sets the Python error and throws the C++ exception that carries it. The interpreter lock must be
// held.
[[noreturn]] void raise(PyObject* type, const std::string& msg) {
  PyErr_SetString(type, msg.c_str());
  throw nb::python_error();
}

std::string str_arg(const char* name, nb::handle h) { return ops_class::uid(name, h); }

// Returns an empty string when there is no usable __qualname__, so callers building a message need
// no error handling of their own.
std::string qualname_of(nb::handle type) {
  PyObject* q = PyObject_GetAttrString(type.ptr(), "__qualname__");
  if (q == nullptr) {
    // The failed lookup leaves a Python error pending, which would surface in some later,
    // unrelated call if it were not cleared.
    PyErr_Clear();
    return {};
  }
  // PyObject_GetAttrString returns a new reference, so it is taken over rather than borrowed.
  nb::object qo = nb::steal(q);
  if (!nb::isinstance<nb::str>(qo)) return {};
  return display_text(qo);
}

// Python encoders: the callable runs with the interpreter lock on the
// encoding thread.
class CallableEncoder final : public core_convert::Encoder {
 public:
  // The callable sits behind a shared pointer with its own deleter because the last owner may let
  // go on a thread without the interpreter lock, and dropping a Python reference needs that lock.
  CallableEncoder(nb::object callable, std::string name)
      : callable_(new nb::object(std::move(callable)), release_with_gil), name_(std::move(name)) {}
  // Holds the lock from the first line to the last, since the call, the error text and the
  // result's release all touch Python objects. Ordinary Python exceptions and wrong return types
  // become failure outcomes; exceptions outside Exception are rethrown.
  core_convert::EncodeOutcome encode(const Ops& ops, ops::Callbacks& cb) const override {
    nb::gil_scoped_acquire gil;
    // Cancellation is looked at once, before the call; this method does not poll it again while
    // the callable runs.
    if (cb.is_cancelled()) return core_convert::EncodeOutcome::failure(core_convert::kCancelled);
    cb.report_progress(0.0, name_ + ": encode");
    nb::object result;
    try {
      // The callable gets its own copy of the commands, so whatever it does to them leaves the
      // const input untouched.
      result = (*callable_)(ops_class::new_ops(Ops(ops)));
    } catch (nb::python_error& e) {
      // KeyboardInterrupt and the like stop the encoding and reach the caller.
      if (!e.matches(PyExc_Exception)) throw;
      // Joins type and message: ValueError("bad") gives "ValueError: bad".
      std::string text = qualname_of(e.type()) + ": " + display_text(nb::str(e.value()));
      return core_convert::EncodeOutcome::failure(std::move(text));
    }
    // Must come before the cast below, which assumes the type is already known.
    if (!nb::isinstance<PyEncodeOutput>(result))
      return core_convert::EncodeOutcome::failure("Python encoder callable must return an EncodeOutput instance");
    // Copied rather than moved, because the Python object shares a const value that other holders
    // may still read.
    core_convert::EncodeOutput copy = *ready_cast<const PyEncodeOutput>(result).value;
    // Reached on success only; a failed call leaves the last reported progress at 0.0.
    cb.report_progress(1.0, name_ + ": done");
    return {std::move(copy), {}};
  }
  std::string name() const override { return name_; }

 private:
  // Takes the lock itself, so it works from any thread, and the lock outlives the delete.
  static void release_with_gil(nb::object* o) {
    nb::gil_scoped_acquire gil;
    delete o;
  }
  std::shared_ptr<nb::object> callable_;
  std::string name_;
};

// A Python int (or __index__) that fits 32 signed bits; a float or a numpy
// float is a TypeError.
std::int32_t i32_item(nb::handle o) {
  // Floats are refused first, so a float subclass that defines __index__ does not slip through the
  // second test. A bool passes, being an int in Python.
  if (PyFloat_Check(o.ptr()) || !PyIndex_Check(o.ptr())) raise_type_error(not_instance_message(o, "int"));
  // The range is tested in 64 bits before narrowing: 2147483648 raises here instead of turning
  // into a negative number.
  const std::int64_t v = to_index_int64(o);
  if (v < INT32_MIN || v > INT32_MAX) raise_overflow_error("Python int too large to convert to C int");
  return static_cast<std::int32_t>(v);
}

// Each number is read as signed 32-bit and then reinterpreted as unsigned, so this form tops out
// at 2147483647 while the bytearray form covers the full unsigned range.
core_convert::OpLineRange pair_of(nb::handle item) {
  std::vector<nb::object> v = transform::sequence_items(item);
  if (v.size() != 2) raise(PyExc_TypeError, "expected a pair of integers (start, count)");
  std::array<std::uint32_t, 2> out{};
  for (int k = 0; k < 2; ++k) out[k] = static_cast<std::uint32_t>(i32_item(v[k]));
  return {out[0], out[1]};
}

// Accepts either packed bytes or a sequence of pairs and gives the same vector for both. Only a
// bytearray takes the packed path. Empty input gives an empty map.
std::vector<core_convert::OpLineRange> op_map_arg(nb::handle h) {
  std::vector<core_convert::OpLineRange> out;
  if (PyByteArray_Check(h.ptr())) {
    Py_ssize_t n = PyByteArray_Size(h.ptr());
    // This check is what keeps the reads in bounds: the last record starts at n - 8 and its second
    // number ends at byte n - 1.
    if (n % 8 != 0) raise(PyExc_ValueError, "op_to_machine_code bytearray length must be a multiple of 8");
    const auto* b = reinterpret_cast<const unsigned char*>(PyByteArray_AsString(h.ptr()));
    // Builds the number byte by byte, so the result depends on neither the host's byte order nor
    // alignment. Bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
    auto u32 = [&](Py_ssize_t at) {
      return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
             std::uint32_t(b[at + 3]) << 24;
    };
    // One record is start then count: bytes 2 0 0 0 3 0 0 0 become {2, 3}.
    for (Py_ssize_t k = 0; k < n; k += 8) out.push_back({u32(k), u32(k + 4)});
    return out;
  }
  for (const nb::object& item : transform::sequence_items(h)) out.push_back(pair_of(item));
  return out;
}

// Both input forms go through the same owner rule, so a packed map and a list of integers with
// equal values give equal results.
std::vector<std::size_t> line_map_arg(nb::handle h) {
  std::vector<std::size_t> out;
  // Every negative value, not just -1, collapses to kNoCommand, so the original negative number is
  // not kept.
  auto owner = [](std::int32_t v) { return v < 0 ? core_convert::kNoCommand : static_cast<std::size_t>(v); };
  if (PyByteArray_Check(h.ptr())) {
    Py_ssize_t n = PyByteArray_Size(h.ptr());
    // A partial last entry would make the four-byte read below run past the buffer.
    if (n % 4 != 0) raise(PyExc_ValueError, "machine_code_to_op bytearray length must be a multiple of 4");
    const auto* b = reinterpret_cast<const unsigned char*>(PyByteArray_AsString(h.ptr()));
    for (Py_ssize_t k = 0; k < n; k += 4) {
      std::uint32_t u = std::uint32_t(b[k]) | std::uint32_t(b[k + 1]) << 8 | std::uint32_t(b[k + 2]) << 16 |
                        std::uint32_t(b[k + 3]) << 24;
      // The cast to signed has to come before owner: four 255 bytes read as 4294967295, which
      // becomes -1 and so kNoCommand instead of a huge index.
      out.push_back(owner(static_cast<std::int32_t>(u)));
    }
    return out;
  }
  for (const nb::object& item : transform::sequence_items(h)) out.push_back(owner(i32_item(item)));
  return out;
}

// Null when the output holds another variant; the property getters turn that into None.
const core_convert::MachineCode* machine_code(const PyEncodeOutput& o) { return std::get_if<core_convert::MachineCode>(o.value.get()); }
const core_convert::TextureOutput* texture(const PyEncodeOutput& o) { return std::get_if<core_convert::TextureOutput>(o.value.get()); }

// Every property exists on every output and answers None when the held variant has no such data,
// so Python code can probe an output without catching errors. No __init__ is bound: instances come
// from the MachineCode factory or from wrap_output.
void bind_encode_output(Module& m) {
  nb::class_<PyEncodeOutput> c(m, "EncodeOutput", "Non-Ops artifact produced by an Encode stage.");
  added_class(m, "EncodeOutput");
  c.def_static(
      "MachineCode",
      [](nb::handle text, nb::handle op_map, nb::handle line_map) {
        // Arguments are converted in signature order, so with several bad ones the text is
        // reported first.
        std::string t = str_arg("text", text);
        std::vector<core_convert::OpLineRange> ops_to_lines = arg("op_to_machine_code", op_map_arg, op_map);
        std::vector<std::size_t> lines_to_ops = arg("machine_code_to_op", line_map_arg, line_map);
        // Neither map is compared here with the other or with the text; keeping the three
        // consistent is up to the caller.
        core_convert::EncodeResult r{std::move(t), std::move(ops_to_lines), std::move(lines_to_ops), {}};
        return wrap_output(std::make_shared<const core_convert::EncodeOutput>(core_convert::MachineCode{std::move(r)}));
      },
      nb::arg("text").none(), nb::arg("op_to_machine_code").none(), nb::arg("machine_code_to_op").none(),
      nb::sig("def MachineCode(text, op_to_machine_code, machine_code_to_op)"),
      "A MachineCode output from the text and its two line maps.\n\n"
      ":param text: The machine code.\n"
      ":param op_to_machine_code: 8 bytes per command (start, count: u32 little-endian), or (start, count) pairs.\n"
      ":param machine_code_to_op: 4 bytes per line (i32 little-endian), or integers; negatives mean no command.\n"
      ":returns: A new MachineCode output.\n"
      ":raises TypeError: When ``text`` is not a str.\n"
      ":raises ValueError: \"op_to_machine_code bytearray length must be a multiple of 8\" or\n"
      "    \"machine_code_to_op bytearray length must be a multiple of 4\".");
  c.def_prop_ro("variant", [](const PyEncodeOutput& o) { return core_convert::variant_name(*o.value); });
  c.def_prop_ro("text", [](const PyEncodeOutput& o) -> nb::object {
    const core_convert::MachineCode* mc = machine_code(o);
    if (!mc) return nb::none();
    // The length is passed along so that text with an embedded NUL is not cut short.
    return nb::str(mc->code.text.data(), mc->code.text.size());
  });
  c.def_prop_ro("op_to_machine_code", [](const PyEncodeOutput& o) -> nb::object {
    const core_convert::MachineCode* mc = machine_code(o);
    // Builds a fresh bytearray on each access, so editing the returned one does not alter the
    // output.
    return mc ? to_bytearray(core_convert::op_map_bytes(mc->code.op_to_machine_code)) : nb::none();
  });
  c.def_prop_ro("machine_code_to_op", [](const PyEncodeOutput& o) -> nb::object {
    const core_convert::MachineCode* mc = machine_code(o);
    return mc ? to_bytearray(core_convert::line_map_bytes(mc->code.machine_code_to_op)) : nb::none();
  });
  // Only the vertex-array and scene outputs have a summary text.
  c.def_prop_ro("repr", [](const PyEncodeOutput& o) -> nb::object {
    if (std::holds_alternative<core_convert::VertexArrays>(*o.value)) return nb::str("<VertexArrays>");
    if (const auto* s = std::get_if<core_convert::CompiledSceneData>(o.value.get()))
      return nb::str(("groups=" + std::to_string(s->groups.size()) + ", layers=" +
                      std::to_string(s->layer_infos.size()))
                         .c_str());
    return nb::none();
  });
  c.def_prop_ro("power_texture", [](const PyEncodeOutput& o) -> nb::object {
    const core_convert::TextureOutput* t = texture(o);
    if (!t) return nb::none();
    // Copies the texture into an immutable bytes object that stays valid after the output is gone.
    return nb::bytes(reinterpret_cast<const char*>(t->power_texture.data()), t->power_texture.size());
  });
  c.def_prop_ro("width_px", [](const PyEncodeOutput& o) -> nb::object {
    const core_convert::TextureOutput* t = texture(o);
    return t ? nb::object(nb::int_(t->width_px)) : nb::none();
  });
  c.def_prop_ro("height_px", [](const PyEncodeOutput& o) -> nb::object {
    const core_convert::TextureOutput* t = texture(o);
    return t ? nb::object(nb::int_(t->height_px)) : nb::none();
  });
  c.def("__repr__", [](const PyEncodeOutput& o) {
    // Sized outputs show their dimensions, such as "EncodeOutput.Texture(640x480)"; the rest fall
    // through to the variant name alone.
    if (const core_convert::TextureOutput* t = texture(o))
      return "EncodeOutput.Texture(" + std::to_string(t->width_px) + "x" + std::to_string(t->height_px) + ")";
    if (const auto* v = std::get_if<core_convert::RenderResult>(o.value.get()))
      return "EncodeOutput.View(" + std::to_string(v->width_px) + "x" + std::to_string(v->height_px) + ")";
    return "EncodeOutput." + std::string(core_convert::variant_name(*o.value));
  });
}

// The constructor's parameters in signature order.
constexpr std::array<const char*, 27> kDialectParams = {
    "laser_on",      "laser_off",       "tool_change",    "set_speed",
    "travel_move",   "linear_move",     "arc_cw",         "arc_ccw",
    "air_assist_on", "air_assist_off",  "bezier_cubic",   "spindle_on_cw",
    "spindle_on_ccw", "spindle_off",    "coolant_flood",  "coolant_mist",
    "coolant_off",   "dwell",           "preamble",       "postscript",
    "inject_wcs_after_preamble", "can_g0_with_speed", "omit_unchanged_coords", "continuous_laser_mode",
    "modal_feedrate", "gcode_precision", "focus_laser_on"};

// Requires each item to be a real str; the first that is not raises TypeError, and no partial list
// is returned.
std::vector<std::string> lines_arg(const char* name, nb::handle h) {
  return arg(
      name,
      [](nb::handle o) {
        std::vector<std::string> out;
        for (const nb::object& item : transform::sequence_items(o)) {
          if (!nb::isinstance<nb::str>(item)) raise_type_error(not_instance_message(item, "str"));
          out.push_back(to_utf8(item));
        }
        return out;
      },
      h);
}

// Stricter than i32_item: an object that merely offers __index__ is refused.
std::uint8_t precision_arg(nb::handle h) {
  if (!PyLong_Check(h.ptr()))
    arg("gcode_precision", [](nb::handle o) -> int { raise_type_error(not_instance_message(o, "int")); }, h);
  long v = PyLong_AsLong(h.ptr());
  // PyLong_AsLong returns -1 both for an error and for a genuine -1, so the pending error decides.
  // A genuine -1 goes on to the range check.
  if (v == -1 && PyErr_Occurred()) throw nb::python_error();
  if (v < 0 || v > 255) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  return static_cast<std::uint8_t>(v);
}

// Maps a position in kDialectParams to its field: 0 to 17 are texts, 18 and 19 line lists, 20 to
// 24 flags, 25 the precision and 26 focus_laser_on. A new or moved parameter means changing the
// table, these arrays, the bounds and the signature text together.
void set_dialect_field(core_convert::GcodeDialectSpec& d, std::size_t idx, nb::handle v) {
  const char* name = kDialectParams[idx];
  // The order must match the first 18 names of kDialectParams, as the index is used for both.
  std::string* texts[] = {&d.laser_on,       &d.laser_off,      &d.tool_change,   &d.set_speed,     &d.travel_move,
                          &d.linear_move,    &d.arc_cw,         &d.arc_ccw,       &d.air_assist_on, &d.air_assist_off,
                          &d.bezier_cubic,   &d.spindle_on_cw,  &d.spindle_on_ccw, &d.spindle_off,  &d.coolant_flood,
                          &d.coolant_mist,   &d.coolant_off,    &d.dwell};
  // Offset by 20 from the table: index 22 selects flags[2], omit_unchanged_coords.
  bool* flags[] = {&d.inject_wcs_after_preamble, &d.can_g0_with_speed, &d.omit_unchanged_coords,
                   &d.continuous_laser_mode, &d.modal_feedrate};
  if (idx < 18) {
    *texts[idx] = str_arg(name, v);
  } else if (idx == 18) {
    d.preamble = lines_arg(name, v);
  } else if (idx == 19) {
    d.postscript = lines_arg(name, v);
  } else if (idx < 25) {
    *flags[idx - 20] = ops_class::flag(name, v);
  } else if (idx == 25) {
    d.gcode_precision = precision_arg(v);
  } else {
    d.focus_laser_on = str_arg(name, v);
  }
}

// Works in two passes: first each argument is placed in its slot, then the filled slots are
// converted in signature order, whatever order the keywords came in.
core_convert::GcodeDialectSpec dialect_from_args(const nb::args& args, const nb::kwargs& kwargs) {
  // Also guards the copy loop below, which would otherwise write past the 27 slots.
  if (args.size() > kDialectParams.size())
    raise(PyExc_TypeError, "GcodeDialectSpec() takes at most 27 arguments (" + std::to_string(args.size()) +
                               " given)");
  // Borrowed handles, valid because args and kwargs outlive this call. A null handle means "not
  // given"; an explicit None is a valid handle and goes to the field's converter instead of
  // selecting the default.
  std::array<nb::handle, 27> given{};
  for (std::size_t k = 0; k < args.size(); ++k) given[k] = args[k];
  for (auto [key, value] : kwargs) {
    std::string name = display_text(nb::str(key));
    std::size_t idx = 0;
    while (idx < kDialectParams.size() && name != kDialectParams[idx]) ++idx;
    if (idx == kDialectParams.size())
      raise(PyExc_TypeError, "GcodeDialectSpec() got an unexpected keyword argument '" + name + "'");
    // Catches a slot filled twice: GcodeDialectSpec("M3", laser_on="M4") has slot 0 taken by the
    // positional value already.
    if (given[idx].is_valid())
      raise(PyExc_TypeError, "GcodeDialectSpec() got multiple values for argument '" + name + "'");
    given[idx] = value;
  }
  // Slots not given keep the values this object starts with. The defaults in the signature string
  // are display text only and have to be kept in step by hand.
  core_convert::GcodeDialectSpec d;
  for (std::size_t k = 0; k < given.size(); ++k)
    if (given[k].is_valid()) set_dialect_field(d, k, given[k]);
  return d;
}

void bind_dialect(Module& m) {
  nb::class_<core_convert::GcodeDialectSpec> c(m, "GcodeDialectSpec",
                                    "Typed wrapper of the G-code dialect record: built with keyword arguments "
                                    "and handed to the encoder directly, without being serialised first.");
  added_class(m, "GcodeDialectSpec");
  c.def(
      "__init__",
      [](core_convert::GcodeDialectSpec* self, nb::args args, nb::kwargs kwargs) {
        // Placement new, since nanobind passes storage that is allocated but not yet constructed.
        // The arguments are converted first, so a bad one raises before any object exists there.
        new (self) core_convert::GcodeDialectSpec(dialect_from_args(args, kwargs));
      },
      nb::sig("def __init__(self, laser_on='M4 S{power:.0f}', laser_off='M5', tool_change='T{tool_number}', set_speed='G1 F{speed:.0f}', travel_move='G0{x_cmd}{y_cmd}{z_cmd}{extra_cmd}{f_command}{s_command}', "
              "linear_move='G1{x_cmd}{y_cmd}{z_cmd}{extra_cmd}{f_command}{s_command}', arc_cw='G2{x_cmd}{y_cmd}{z_cmd} I{i} J{j}{extra_cmd}{f_command}{s_command}', arc_ccw='G3{x_cmd}{y_cmd}{z_cmd} I{i} J{j}{extra_cmd}{f_command}{s_command}', air_assist_on='M8', air_assist_off='M9', bezier_cubic='', "
              "spindle_on_cw='M3 S{rpm}', spindle_on_ccw='M4 S{rpm}', spindle_off='M5', coolant_flood='M8', coolant_mist='M7', "
              "coolant_off='M9', dwell='G4 P{seconds:.3f}', preamble=['G90'], postscript=['M30'], inject_wcs_after_preamble=False, "
              "can_g0_with_speed=False, omit_unchanged_coords=True, continuous_laser_mode=False, "
              "modal_feedrate=False, gcode_precision=3, focus_laser_on='')"));
  c.def("__repr__", [](const core_convert::GcodeDialectSpec& d) {
    return "GcodeDialectSpec(laser_on=" + debug_str(d.laser_on) + ", laser_off=" + debug_str(d.laser_off) + ", ...)";
  });
}

void bind_encoder(Module& m) {
  nb::class_<PyEncoder> c(m, "Encoder",
                          "Python-visible wrapper around an encoder spec.\n\n"
                          "Any object is stored; it is checked when a pipeline stage is built from it.");
  added_class(m, "Encoder");
  c.def(
      "__init__", [](PyEncoder* self, nb::handle spec) { new (self) PyEncoder{nb::borrow(spec)}; },
      nb::arg("spec").none(), nb::sig("def __init__(self, spec)"));
  c.def_prop_ro("spec", [](const PyEncoder& e) { return e.spec; });
  c.def("__repr__", [](const PyEncoder& e) {
    std::string q = qualname_of(e.spec.type());
    // An Encoder around a GcodeSpec prints as "Encoder(GcodeSpec)".
    return "Encoder(" + (q.empty() ? std::string("<unknown>") : q) + ")";
  });
}

void bind_gcode_spec(Module& m) {
  nb::class_<PyGcodeSpec> c(m, "GcodeSpec", "Parameters for the G-code encoder.");
  added_class(m, "GcodeSpec");
  c.def(
      "__init__",
      [](PyGcodeSpec* self, nb::handle dialect, nb::handle context_json) {
        // Called only for its type check; the returned reference is dropped.
        dialect_arg("dialect", dialect);
        // Checked to be a string but not parsed here.
        std::string json = str_arg("context_json", context_json);
        new (self) PyGcodeSpec{nb::borrow(dialect), std::move(json)};
      },
      nb::arg("dialect").none(), nb::arg("context_json").none(), nb::sig("def __init__(self, dialect, context_json)"));
  c.def_prop_ro("dialect", [](const PyGcodeSpec& s) { return s.dialect; });
  c.def_prop_ro("context_json", [](const PyGcodeSpec& s) { return s.context_json; });
}

void bind_python_encoder(Module& m) {
  nb::class_<PyPythonEncoder> c(m, "PythonEncoder",
                                "Wraps a Python callable taking an Ops and returning an EncodeOutput, so that "
                                "encoders written in Python run through the same encoder stage as the built-in "
                                "ones; the callable runs with the interpreter lock held on a worker thread.");
  added_class(m, "PythonEncoder");
  c.def(
      "__init__",
      [](PyPythonEncoder* self, nb::handle callable, nb::handle name) {
        std::string n = str_arg("name", name);
        new (self) PyPythonEncoder{nb::borrow(callable), std::move(n)};
      },
      nb::arg("callable").none(), nb::arg("name").none(), nb::sig("def __init__(self, callable, name)"));
  c.def_prop_ro("callable", [](const PyPythonEncoder& e) { return e.callable; });
  c.def_prop_ro("name", [](const PyPythonEncoder& e) { return e.name; });
  c.def("__repr__", [](const PyPythonEncoder& e) { return "PythonEncoder(" + debug_str(e.name) + ")"; });
}

}  // namespace

// Copies the bytes into a new bytearray and returns the owning reference. An empty vector gives an
// empty bytearray.
nb::object to_bytearray(const std::vector<std::uint8_t>& bytes) {
  PyObject* b = PyByteArray_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<Py_ssize_t>(bytes.size()));
  if (b == nullptr) throw nb::python_error();
  return nb::steal(b);
}

// Shares the output with the new Python object without copying it. The pointer must not be null,
// as the getters dereference it unchecked.
nb::object wrap_output(std::shared_ptr<const core_convert::EncodeOutput> out) {
  return nb::cast(PyEncodeOutput{std::move(out)});
}

// The reference points into the Python object, so it is valid only while the caller keeps that
// object alive.
const core_convert::GcodeDialectSpec& dialect_arg(const char* name, nb::handle h) {
  return arg(
      name,
      [](nb::handle o) -> const core_convert::GcodeDialectSpec& {
        if (!nb::isinstance<core_convert::GcodeDialectSpec>(o)) raise_type_error(not_instance_message(o, "GcodeDialectSpec"));
        return ready_cast<const core_convert::GcodeDialectSpec>(o);
      },
      h);
}

// The argument must already be known to be an Encoder, and the interpreter lock must be held. The
// spec's type selects the result: G-code, then the preview specs, then a Python callable; anything
// else raises TypeError.
std::shared_ptr<const core_convert::Encoder> encoder_into_core(nb::handle encoder) {
  nb::handle spec = ready_cast<const PyEncoder>(encoder).spec;
  if (nb::isinstance<PyGcodeSpec>(spec)) {
    const auto& g = ready_cast<const PyGcodeSpec>(spec);
    return std::make_shared<const core_convert::GcodeSpecEncoder>(ready_cast<const core_convert::GcodeDialectSpec>(g.dialect),
                                                       g.context_json);
  }
  // A null result means the spec is not a preview one, so the search goes on.
  if (auto preview = preview_encoder_into_core(spec)) return preview;
  if (nb::isinstance<PyPythonEncoder>(spec)) {
    const auto& p = ready_cast<const PyPythonEncoder>(spec);
    // The new encoder holds its own reference to the callable, so it keeps working after the
    // Python wrapper is gone.
    return std::make_shared<const CallableEncoder>(p.callable, p.name);
  }
  raise(PyExc_TypeError, "Unknown encoder spec type: " + qualname_of(spec.type()));
}

}  // namespace tolvik::py::convert

namespace tolvik::py {

// Fills the module with its classes before attaching it to the parent.
void register_ops_convert(Module& ops) {
  Module m = new_module("convert");
  convert::bind_encode_output(m);
  convert::bind_dialect(m);
  convert::bind_encoder(m);
  convert::bind_gcode_spec(m);
  convert::bind_vertex_spec(m);
  convert::bind_scene_spec(m);
  convert::bind_texture_spec(m);
  convert::bind_view_spec(m);
  convert::bind_python_encoder(m);
  register_ops_convert_view(m);
  add_submodule(ops, m);
  // Python's import system looks up dotted names in sys.modules, so being an attribute of the
  // parent is not enough for "import tolvik.ops.convert".
  enter_sys_modules("tolvik.ops.convert", m);
}

}  // namespace tolvik::py
