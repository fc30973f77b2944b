// tolvik.ops.transform: ExecutionPhase, is_position_sensitive, the child
// modules of the spec classes, and the conversion of specs to transformers.
#include "python/ops/transform/transform.hpp"

#include <nanobind/stl/string.h>

#include <string>

#include "ops/transform/specs.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/enum.hpp"
#include "python/bind/module.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/value_class.hpp"

namespace tolvik::py {

namespace transform {

namespace core_transform = ops::transform;

namespace {

// Assembles the transform package and supplies what its child modules share. Spec classes get
// their arguments through parse_spec_args, their sequences through sequence_items and their place
// in sys.modules through finish_child. At run time extract_transformer matches a Python object
// against the known spec types and builds the core transformer, while PyCallableCallbacks carries
// progress and cancellation between a core operation and Python. Errors travel as a set Python
// exception plus a thrown python_error.
struct PhaseBox {
  core_transform::Phase value;
  bool operator==(const PhaseBox&) const = default;
};

void add_execution_phase(Module& m) {
  nb::object cls = member_enum::add<PhaseBox, core_transform::Phase>(
      m, "tolvik.ops.transform", "ExecutionPhase",
      {{"GEOMETRY_REFINEMENT", core_transform::Phase::GeometryRefinement},
       {"PATH_INTERRUPTION", core_transform::Phase::PathInterruption},
       {"POST_PROCESSING", core_transform::Phase::PostProcessing}},
      "Execution phase of a transformer.\n\n"
      "Phases are applied in the order GEOMETRY_REFINEMENT, PATH_INTERRUPTION,\nPOST_PROCESSING.");
  def_eq_ne<PhaseBox>(cls);
  // SipHash-1-3 of the value as a u64, as the mode classes hash.
  auto hash = [](const PhaseBox& b) { return value_class::code_hash(static_cast<std::uint8_t>(b.value)); };
  // Equal boxes hold the same phase and so hash alike, which dict and set lookups rely on.
  nb::setattr(cls, "__hash__", nb::cpp_function(hash, nb::scope(cls), nb::name("__hash__"), nb::is_method()));
}

// On a mismatch out stays untouched, so the caller can go on to the next type with the same
// variable.
template <class Spec>
bool try_spec(nb::handle ob, core_transform::TransformerPtr& out) {
  if (!nb::isinstance<Spec>(ob)) return false;
  out = core_transform::make_transformer(ready_cast<const Spec>(ob));
  return true;
}

}  // namespace

// The chain stops at the first match, so at most one transformer is built. A new spec type must be
// added to it, or its instances end in the TypeError below.
core_transform::TransformerPtr extract_transformer(nb::handle ob) {
  core_transform::TransformerPtr t;
  if (try_spec<core_transform::SmoothSpec>(ob, t) || try_spec<core_transform::OptimizeSpec>(ob, t) || try_spec<core_transform::MergeLinesSpec>(ob, t) ||
      try_spec<core_transform::OverscanSpec>(ob, t) || try_spec<core_transform::LeadInOutSpec>(ob, t) || try_spec<core_transform::MultiPassSpec>(ob, t) ||
      try_spec<core_transform::CropSpec>(ob, t) || try_spec<core_transform::TabsSpec>(ob, t) || try_spec<core_transform::BidirScanOffsetSpec>(ob, t) ||
      try_spec<core_transform::DragKnifeSpec>(ob, t) || try_spec<core_transform::TangentialKnifeSpec>(ob, t))
    return t;
  std::string name;
  try {
    nb::handle tp = reinterpret_cast<PyObject*>(Py_TYPE(ob.ptr()));
    name = display_text(nb::str(nb::getattr(tp, "__qualname__")));
  } catch (nb::python_error&) {
    // An unreadable name leaves the placeholder empty.
  }
  PyErr_SetString(PyExc_TypeError, ("Unknown transformer spec type: " + name).c_str());
  throw nb::python_error();
}

PyCallableCallbacks::PyCallableCallbacks(nb::handle callable) {
  // Keeps an owned reference as a raw pointer, so that the destructor can decide when to drop it.
  if (callable.is_valid() && !callable.is_none()) callable_ = nb::borrow(callable).release().ptr();
}

PyCallableCallbacks::~PyCallableCallbacks() {
  if (!callable_) return;
  // The last owner may be on a thread without the interpreter lock, and a reference count must not
  // change without it.
  nb::gil_scoped_acquire gil;
  Py_DECREF(callable_);
}

void PyCallableCallbacks::report_progress(double fraction, std::string_view message) {
  // Without a callable this returns before taking the interpreter lock.
  if (!callable_) return;
  nb::gil_scoped_acquire gil;
  try {
    nb::handle cb(callable_);
    cb(fraction, nb::str(message.data(), message.size()));
  } catch (nb::python_error& e) {
    // An ordinary error is dropped: progress reporting never fails the operation.
    interrupt_.absorb(e);
  }
}

bool PyCallableCallbacks::is_cancelled() {
  // Once an interrupt is recorded the answer stays true, with no further call into Python.
  if (interrupt_.raised()) return true;
  nb::gil_scoped_acquire gil;
  // Ctrl-C (or any signal handler's error) cancels too, callable or not.
  if (interrupt_.check_signals()) return true;
  if (!callable_) return false;
  try {
    nb::object r = nb::handle(callable_).attr("is_cancelled")();
    return ops_class::flag("is_cancelled", r);
  } catch (nb::python_error& e) {
    return interrupt_.absorb(e);  // missing method, failure or not a boolean: not cancelled
  }
}

std::vector<nb::object> sequence_items(nb::handle obj) {
  // A str is itself a sequence and would fall apart into characters, so it is refused by name.
  // Sets, dicts and generators fail the sequence check.
  if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr()))
    raise_type_error(not_instance_message(obj, "Sequence"));
  // The length is taken once: items added during the loop are not read, and if the sequence
  // shrinks, its own error from the item access is raised.
  Py_ssize_t n = PySequence_Size(obj.ptr());
  if (n < 0) throw nb::python_error();
  std::vector<nb::object> out;
  // A lying length reserves nothing: the sequence's own error on reading comes through.
  out.reserve(reserve_hint(obj));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_GetItem(obj.ptr(), i);
    if (!item) throw nb::python_error();
    // PySequence_GetItem returns a new reference, which steal takes over without another
    // increment.
    out.push_back(nb::steal(item));
  }
  return out;
}

namespace {

[[noreturn]] void parser_error(const std::string& msg) {
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw nb::python_error();
}

// 'a', 'a' and 'b', 'a', 'b', and 'c'.
std::string name_list(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      // For three names the second gets a comma and a space, the third a comma and the word and;
      // two names get no comma.
      if (names.size() > 2) out += ',';
      out += i + 1 == names.size() ? " and " : " ";
    }
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

}  // namespace

// Works in three steps: positional arguments fill the first slots, keywords fill the rest by name,
// and slots still empty are reported together. The handles in out are borrowed from args and
// kwargs, so they are usable only while those two live.
void parse_spec_args(const char* cls, const char* const* names, std::size_t n, nb::handle args, nb::handle kwargs,
                     nb::handle* out) {
  const std::string who = std::string(cls) + ".__new__()";
  const std::size_t given = static_cast<std::size_t>(PyTuple_Size(args.ptr()));
  if (given > n)
    parser_error(who + " takes " + std::to_string(n) + " positional arguments but " + std::to_string(given) +
                 (given == 1 ? " was" : " were") + " given");
  // A null handle marks a slot as not given. None is a valid handle, so an explicit None counts as
  // given and goes on to the converter.
  for (std::size_t i = 0; i < n; ++i) out[i] = i < given ? nb::handle(PyTuple_GetItem(args.ptr(), static_cast<Py_ssize_t>(i))) : nb::handle();
  if (kwargs.is_valid() && !kwargs.is_none()) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs.ptr(), &pos, &key, &value)) {
      const std::string k = display_text(nb::handle(key));
      std::size_t i = 0;
      while (i < n && k != names[i]) ++i;
      if (i == n) parser_error(who + " got an unexpected keyword argument '" + k + "'");
      // SmoothSpec(5, amount=3) ends here: the position has already filled slot 0 when the keyword
      // finds it.
      if (out[i].is_valid()) parser_error(who + " got multiple values for argument '" + k + "'");
      out[i] = value;
    }
  }
  // Collected first so that one error lists them all: SmoothSpec() reports 2 missing arguments,
  // 'amount' and 'corner_angle_threshold'.
  std::vector<const char*> missing;
  for (std::size_t i = 0; i < n; ++i)
    if (!out[i].is_valid()) missing.push_back(names[i]);
  if (!missing.empty())
    parser_error(who + " missing " + std::to_string(missing.size()) + " required positional " +
                 (missing.size() == 1 ? "argument" : "arguments") + ": " + name_list(missing));
}

Module child_module(const char* leaf) { return new_module(leaf); }

// The attribute on the parent serves dotted access; the sys.modules entry lets an import statement
// find the module by its full name.
void finish_child(Module& parent, Module& child, const char* dotted) {
  add_submodule(parent, child);
  enter_sys_modules(dotted, child);
}

double f64_arg(const char* name, nb::handle obj) { return ops_class::real(name, obj); }
std::uint32_t u32_arg(const char* name, nb::handle obj) { return ops_class::u32(name, obj); }
bool bool_arg(const char* name, nb::handle obj) { return ops_class::flag(name, obj); }

}  // namespace transform

void register_ops_transform(Module& ops) {
  Module m = new_module("transform");
  transform::add_execution_phase(m);
  def(
      m, "is_position_sensitive",
      [](nb::handle ob) {
        try {
          // The transformer is built just to answer this question and is destroyed at the end of
          // the statement.
          return transform::extract_transformer(ob)->is_position_sensitive();
        } catch (nb::python_error&) {
          return false;
        }
      },
      nb::arg("ob").none(), nb::sig("def is_position_sensitive(ob)"),
      "Return True when the transformer's output depends on absolute placement.\n\n"
      "True for a ``CropSpec``; False for every other spec and for objects of any\nother type.");
  transform::register_bidir_scan_offset(m);
  transform::register_clip(m);
  transform::register_drag_knife(m);
  transform::register_lead_in_out(m);
  transform::register_link(m);
  transform::register_merge_lines(m);
  transform::register_multipass(m);
  transform::register_optimize(m);
  transform::register_overscan(m);
  transform::register_smooth(m);
  transform::register_tabs(m);
  transform::register_tangential_knife(m);
  // Attached after all children are registered, so the package is complete when it becomes
  // reachable from its parent.
  add_submodule(ops, m);
  enter_sys_modules("tolvik.ops.transform", m);
}

}  // namespace tolvik::py
