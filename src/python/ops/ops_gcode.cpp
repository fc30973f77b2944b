// Ops.to_gcode: the dict context goes through the standard json module, the
// encoding runs with the interpreter lock released.
#include <nanobind/stl/string.h>

#include <string>

#include "ops/convert/gcode.hpp"
#include "python/bind/convert.hpp"
#include "python/ops/convert/gcode_classes.hpp"
#include "python/ops/ops_class.hpp"
#include "python/ops/ops_support.hpp"

namespace tolvik::py {

namespace {

namespace core_convert = ops::convert;
using ops::container::Ops;

// The order matters: nb::python_error picks up the Python error that is currently set, so
// PyErr_SetString has to run before the throw.
[[noreturn]] void raise(PyObject* type, const std::string& msg) {
  PyErr_SetString(type, msg.c_str());
  throw nb::python_error();
}

// Works in three stages: the arguments are turned into C++ values under the interpreter lock, the
// encoding runs without it, and the result dict is built once it is held again.
nb::dict to_gcode(const Ops& self, nb::handle dialect, nb::handle context_dict) {
  core_convert::GcodeDialectSpec d = convert::dialect_arg("dialect", dialect);
  // Called only for its type check. The 0 is there because arg hands on a converted value, and it
  // is dropped.
  arg(
      "context_dict",
      [](nb::handle o) {
        if (!PyDict_Check(o.ptr())) raise_type_error(not_instance_message(o, "dict"));
        return 0;
      },
      context_dict);
  // An exception raised by dumps itself, such as the TypeError for a value JSON cannot express,
  // passes through to the caller unchanged.
  nb::object json = nb::module_::import_("json").attr("dumps")(context_dict);
  if (!nb::isinstance<nb::str>(json)) raise(PyExc_ValueError, "Failed to serialise dict to JSON");
  core_convert::EncodeContext context;
  std::string error;
  if (!core_convert::read_encode_context(nb::cast<std::string>(json), context, error))
    raise(PyExc_ValueError, "Failed to deserialise JSON into EncodeContext: " + error);
  // The shared borrow covers just the copy. The encoder then reads this local and not self, so no
  // borrow is held during the long part of the call.
  Ops ops;
  {
    ops_class::SharedBorrow borrow(&self);
    ops = self;  // shares the command list
  }
  core_convert::EncodeResult result;
  bool ok = false;
  {
    // No Python object may be touched in this scope. A failure is therefore carried out in ok and
    // error and raised below, after the lock has been taken again.
    nb::gil_scoped_release release;
    ops::NoCallbacks none;
    ok = core_convert::encode_gcode(ops, d, context, none, result, error);
  }
  if (!ok) raise(PyExc_RuntimeError, error);
  // What the program will not do that the job asks for reaches the host as a
  // warning it can filter or turn into an error.
  for (const std::string& w : result.warnings)
    if (PyErr_WarnEx(PyExc_UserWarning, w.c_str(), 1) != 0) throw nb::python_error();
  // Built after the warnings, so when a filter turns one into an exception no result is returned.
  nb::dict out;
  // The length is passed explicitly, so the text is not scanned for a terminator.
  out["text"] = nb::str(result.text.data(), result.text.size());
  // Swapping with an empty temporary frees the text buffer, which clear() would not have to do,
  // before the two byte maps are built.
  std::string().swap(result.text);
  out["op_to_machine_code"] = convert::to_bytearray(core_convert::op_map_bytes(result.op_to_machine_code));
  out["machine_code_to_op"] = convert::to_bytearray(core_convert::line_map_bytes(result.machine_code_to_op));
  return out;
}

}  // namespace

void bind_ops_gcode_method(nb::class_<Ops>& cls) {
  cls.def("to_gcode", &to_gcode, nb::arg("dialect").none(), nb::arg("context_dict").none(),
          nb::sig("def to_gcode($self, dialect, context_dict)"),
          "Encode this Ops sequence into G-code text.\n\n"
          ":param dialect: The GcodeDialectSpec whose templates spell the lines.\n"
          ":param context_dict: The encode context (heads, macros, path variables, ...) as a dict; it is\n"
          "    turned into JSON with json.dumps and read as the encode context.\n"
          ":returns: A dict with \"text\" (str), \"op_to_machine_code\" (bytearray, 8 bytes per command:\n"
          "    start and count as 32-bit little-endian integers) and \"machine_code_to_op\" (bytearray,\n"
          "    4 bytes per line: the command index as a signed 32-bit little-endian integer, -1 for none).\n"
          ":raises ValueError: When the context cannot be read as an encode context, or when a command has a\n"
          "    coordinate that is NaN or infinite (the message names the command's index and the axis).");
}

}  // namespace tolvik::py
