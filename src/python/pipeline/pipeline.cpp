// tolvik.pipeline: cache keys, stage specs, node requests, completions and
// the execute entry points. Runs go through the execute hook that
// tolvik.cnc.execution installs.
#include "python/pipeline/pipeline.hpp"

#include <nanobind/stl/string.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "ops/callbacks.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/enum.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/errors/errors.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace pipeline_py {

namespace {

// Exposes the pipeline runtime to Python and carries a node's Python callables into the workers.
// register_pipeline builds the submodules; both execute entry points meet in run_hook, which
// checks the nodes and passes them to the function stored in g_hook. That pointer is null until
// set_execute_hook is called, and a run started before then raises RuntimeError. During a run
// PyTaskCallbacks forwards progress, cancellation queries and chunks to Python, taking the GIL
// itself because it can be used from worker threads.
std::atomic<ExecuteHook> g_hook{nullptr};

// The enum value doubles as an array index in error_kind_member and in the value property.
struct ErrorKindBox {
  core_pipeline::PipelineErrorKind value;
};

// A non-negative int within 64 bits; the error names the argument.
std::uint64_t u64_arg(const char* name, nb::handle h) {
  // The lambda does nothing but raise; arg runs it so that the type error names the argument. A
  // bool passes this check because it is a subclass of int, so True yields 1.
  if (!PyLong_Check(h.ptr())) arg(name, [](nb::handle o) -> int { raise_type_error(not_instance_message(o, "int")); }, h);
  const unsigned long long v = PyLong_AsUnsignedLongLong(h.ptr());
  // The failure result of PyLong_AsUnsignedLongLong is all ones, which is also the valid input
  // 2**64 - 1, so only the error indicator tells them apart. Both -1 and 2**64 fail here, and
  // Python's own message is replaced by one that names the argument.
  if (PyErr_Occurred()) {
    PyErr_Clear();
    PyErr_Format(PyExc_OverflowError, "argument '%s': int out of range for an unsigned 64-bit value", name);
    throw nb::python_error();
  }
  return v;
}

// Stored requests and completions mark a missing value with an empty object, which C++ code can
// test without comparing to None.
nb::object absent_if_none(nb::handle h) { return h.is_none() ? nb::object() : nb::borrow(h); }
// The reverse step for property getters: an empty object must not be returned to Python, where a
// null result means a failed call.
nb::object none_if_absent(const nb::object& o) { return o.is_valid() ? o : nb::none(); }

// A double-quoted literal: \" \\ \t \r \n \0, other non-printables \u{hex}.
std::string quoted(const std::string& s) {
  // Decoding lets the loop work on code points instead of bytes. With surrogatepass, encoded lone
  // surrogates decode too; text that still fails is returned between quotes without any escaping.
  nb::object u = nb::steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass"));
  std::string out = "\"";
  if (!u.is_valid()) {
    PyErr_Clear();
    return out + s + "\"";
  }
  const Py_ssize_t n = PyUnicode_GetLength(u.ptr());
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_UCS4 c = PyUnicode_ReadChar(u.ptr(), i);
    // continue moves on to the next character of the for loop, while break only leaves the switch
    // and goes on to the printable test.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    nb::object ch = nb::steal(PyUnicode_FromOrdinal(static_cast<int>(c)));
    nb::object printable = nb::steal(PyObject_CallMethod(ch.ptr(), "isprintable", nullptr));
    if (!printable.is_valid()) PyErr_Clear();
    if (!printable.is_valid() || printable.ptr() != Py_True) {
      char buf[24];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
      continue;
    }
    Py_ssize_t len = 0;
    // Lone surrogates, which have no UTF-8 form, are not printable and were escaped above. Should
    // the conversion fail anyway, the character is left out and the error cleared so that it
    // doesn't surface in later Python calls.
    const char* utf8 = PyUnicode_AsUTF8AndSize(ch.ptr(), &len);
    if (utf8) out.append(utf8, static_cast<std::size_t>(len));
    else PyErr_Clear();
  }
  return out + "\"";
}

void register_cache(Module& parent) {
  Module m = new_module("cache", "Cache key type used by the pipeline cache.");
  struct PyCacheKey {
    std::string tag;
  };
  // nanobind passes __init__ raw storage, hence the placement new. str_arg raises before the key
  // is complete, so a bad tag leaves no half-built object. The repr escapes the tag through
  // quoted: a tag of a"b prints as CacheKey(tag="a\"b").
  nb::class_<PyCacheKey>(m, "CacheKey", "A cache key.")
      .def(
          "__init__", [](PyCacheKey* self, nb::handle tag) { new (self) PyCacheKey{str_arg("tag", tag)}; },
          nb::arg("tag").none(), nb::sig("def __init__(self, tag)"))
      .def_prop_ro("tag", [](const PyCacheKey& k) { return k.tag; }, "The key text.")
      .def("__repr__", [](const PyCacheKey& k) { return "CacheKey(tag=" + quoted(k.tag) + ")"; });
  added_class(m, "CacheKey");
  // The module object is created under the short name "cache", so the full dotted path is set by
  // hand.
  nb::type<PyCacheKey>().attr("__module__") = "tolvik.pipeline.cache";
  add_submodule(parent, m);
  enter_sys_modules("tolvik.pipeline.cache", m);
}

void register_stage(Module& parent) {
  Module m = new_module("stage", "Stage specification types.");
  // The base must be registered before Compute and Aggregate, which name it as their parent. It
  // has no __init__, so Python code can construct only the two variants.
  nb::class_<PyStageSpec> base(m, "StageSpec",
                               "Stage specification for one node of the intent tree.\n\n"
                               "``Compute`` \u2014 a leaf node that produces Ops from geometry via an\n"
                               "assembler. ``Aggregate`` \u2014 an interior node that concatenates and\n"
                               "transforms Ops from one or more upstream nodes.");
  added_class(m, "StageSpec");
  base.attr("__module__") = "tolvik.pipeline.stage";
  nb::class_<PyStageCompute, PyStageSpec>(base, "Compute", "A compute leaf node.")
      .def(
          "__init__",
          [](PyStageCompute* self, nb::handle part, nb::handle params, nb::handle face_id) {
            // Converted before the placement new, so a bad face_id raises while the storage is
            // still untouched.
            std::string f = str_arg("face_id", face_id);
            // The leading {} initialises the PyStageSpec base. part and params are kept as new
            // references with no type check, so a wrong object goes unnoticed here.
            new (self) PyStageCompute{{}, nb::borrow(part), nb::borrow(params), std::move(f)};
          },
          nb::arg("part").none(), nb::arg("params").none(), nb::arg("face_id").none() = nb::str(""),
          nb::sig("def __init__(self, part, params, face_id='')"))
      .def_prop_ro("part", [](const PyStageCompute& s) { return s.part; }, "The part to process.")
      .def_prop_ro("params", [](const PyStageCompute& s) { return s.params; }, "Compute parameters (assembler, etc.).")
      .def_prop_ro("face_id", [](const PyStageCompute& s) { return s.face_id; }, "Face identifier for multi-face parts.");
  nb::class_<PyStageAggregate, PyStageSpec>(base, "Aggregate", "An aggregate interior node.")
      .def(
          "__init__", [](PyStageAggregate* self, nb::handle spec) { new (self) PyStageAggregate{{}, nb::borrow(spec)}; },
          nb::arg("spec").none(), nb::sig("def __init__(self, spec)"))
      .def_prop_ro("spec", [](const PyStageAggregate& s) { return s.spec; },
                   "Aggregate specification (groups, markers, placement).");
  nb::handle compute = nb::type<PyStageCompute>(), aggregate = nb::type<PyStageAggregate>();
  compute.attr("__qualname__") = "StageSpec.Compute";
  compute.attr("__module__") = "tolvik.pipeline.stage";
  // Allows positional patterns such as case StageSpec.Compute(part, params, face_id). The names
  // must be those of the properties, and their order here matches the constructor.
  compute.attr("__match_args__") = nb::make_tuple("part", "params", "face_id");
  aggregate.attr("__qualname__") = "StageSpec.Aggregate";
  aggregate.attr("__module__") = "tolvik.pipeline.stage";
  // Python requires a tuple here even for a single name; a plain string would make positional
  // matching raise TypeError.
  aggregate.attr("__match_args__") = nb::make_tuple("spec");
  add_submodule(parent, m);
  enter_sys_modules("tolvik.pipeline.stage", m);
}

void register_request(Module& parent) {
  Module m = new_module("request", "Node request types.");
  nb::class_<PyNodeRequest>(m, "NodeRequest", "One node of an intent tree.")
      .def(
          "__init__",
          [](PyNodeRequest* self, nb::handle key, nb::handle generation_id, nb::handle stage, nb::handle version_token,
             nb::handle on_progress, nb::handle on_cancelled, nb::handle on_chunk, nb::handle cacheable) {
            // The fields are gathered in a local, so when a conversion raises, the references
            // taken so far are released and self stays unconstructed. Arguments are checked in
            // this order, so with several bad ones the first is reported.
            PyNodeRequest r;
            r.key = str_arg("key", key);
            r.generation_id = u64_arg("generation_id", generation_id);
            // Any object is accepted as a stage, None included; nothing is checked at this point.
            r.stage = nb::borrow(stage);
            r.version_token = u64_arg("version_token", version_token);
            r.on_progress = absent_if_none(on_progress);
            r.on_cancelled = absent_if_none(on_cancelled);
            r.on_chunk = absent_if_none(on_chunk);
            r.cacheable = arg("cacheable", to_strict_bool, cacheable);
            new (self) PyNodeRequest(std::move(r));
          },
          nb::arg("key").none(), nb::arg("generation_id").none(), nb::arg("stage").none(),
          nb::arg("version_token").none() = nb::int_(0), nb::arg("on_progress").none() = nb::none(),
          nb::arg("on_cancelled").none() = nb::none(), nb::arg("on_chunk").none() = nb::none(),
          nb::arg("cacheable").none() = nb::bool_(true),
          nb::sig("def __init__(self, key, generation_id, stage, version_token=0, on_progress=None, "
                  "on_cancelled=None, on_chunk=None, cacheable=True)"))
      .def_prop_ro("key", [](const PyNodeRequest& r) { return r.key; }, "The node's key.")
      .def_prop_ro("generation_id", [](const PyNodeRequest& r) { return r.generation_id; },
                   "Caller's generation number, copied into the completion.")
      .def_prop_ro("stage", [](const PyNodeRequest& r) { return r.stage; }, "The node's stage description.")
      .def_prop_ro("version_token", [](const PyNodeRequest& r) { return r.version_token; },
                   "Version of the node's inputs.")
      .def_prop_ro("on_progress", [](const PyNodeRequest& r) { return none_if_absent(r.on_progress); },
                   "Progress callable (fraction, message) or None.")
      .def_prop_ro("on_cancelled", [](const PyNodeRequest& r) { return none_if_absent(r.on_cancelled); },
                   "Cancellation query callable or None.")
      .def_prop_ro("on_chunk", [](const PyNodeRequest& r) { return none_if_absent(r.on_chunk); },
                   "Chunk callable or None.")
      .def_prop_ro("cacheable", [](const PyNodeRequest& r) { return r.cacheable; },
                   "Whether the node's output may be cached.");
  added_class(m, "NodeRequest");
  nb::type<PyNodeRequest>().attr("__module__") = "tolvik.pipeline.request";
  add_submodule(parent, m);
  enter_sys_modules("tolvik.pipeline.request", m);
}

// Reads the member from the class instead of making a new box, so a completion hands out the same
// object that Python sees as, say, ErrorKind.OTHER. The table is indexed by enumerator value and
// must keep that order, and the class must already be registered.
nb::object error_kind_member(core_pipeline::PipelineErrorKind k) {
  static const char* names[] = {"CANCELLED", "UPSTREAM_FAILED", "CACHE_BUDGET_EXCEEDED", "CACHE_LOCK_POISONED",
                                "OTHER"};
  return nb::getattr(nb::type<ErrorKindBox>(), names[static_cast<int>(k)]);
}

void register_completed(Module& parent) {
  Module m = new_module("completed", "Completion record types.");
  nb::object kind = member_enum::add<ErrorKindBox, core_pipeline::PipelineErrorKind>(
      m, "tolvik.pipeline.completed", "ErrorKind",
      {{"CANCELLED", core_pipeline::PipelineErrorKind::Cancelled},
       {"UPSTREAM_FAILED", core_pipeline::PipelineErrorKind::UpstreamFailed},
       {"CACHE_BUDGET_EXCEEDED", core_pipeline::PipelineErrorKind::CacheBudgetExceeded},
       {"CACHE_LOCK_POISONED", core_pipeline::PipelineErrorKind::CacheLockPoisoned},
       {"OTHER", core_pipeline::PipelineErrorKind::Other}},
      "Machine-readable error category for a failed pipeline node.");
  // member_enum::add returns a plain object; viewing it as a class_ allows the value property to
  // be added afterwards.
  nb::borrow<nb::class_<ErrorKindBox>>(kind).def_prop_ro(
      "value",
      [](const ErrorKindBox& b) {
        // Indexed by enumerator value like the table in error_kind_member, so a new error kind
        // needs an entry in both tables and in the member list above.
        static const char* values[] = {"cancelled", "upstream_failed", "cache_budget_exceeded", "cache_lock_poisoned",
                                       "other"};
        return std::string(values[static_cast<int>(b.value)]);
      },
      "The member's text value.");
  // Has no __init__, so Python can't create completions; they come from new_completed_node.
  nb::class_<PyCompletedNode>(m, "CompletedNode", "The completion record of one node: an output, an error, or neither when it was skipped.")
      .def_prop_ro("key", [](const PyCompletedNode& c) { return c.key; }, "The node's key.")
      .def_prop_ro("generation_id", [](const PyCompletedNode& c) { return c.generation_id; },
                   "The generation id of the request this completion answers.")
      .def_prop_ro("output", [](const PyCompletedNode& c) { return none_if_absent(c.output); },
                   "The node's output, or None.")
      .def_prop_ro(
          "error",
          [](const PyCompletedNode& c) -> nb::object { return c.error ? nb::object(nb::str(c.error->c_str())) : nb::none(); },
          "The error text, or None.")
      .def_prop_ro(
          "error_kind",
          [](const PyCompletedNode& c) -> nb::object { return c.error_kind ? error_kind_member(*c.error_kind) : nb::none(); },
          "The error category, or None.");
  added_class(m, "CompletedNode");
  nb::type<PyCompletedNode>().attr("__module__") = "tolvik.pipeline.completed";
  add_submodule(parent, m);
  enter_sys_modules("tolvik.pipeline.completed", m);
}

// Takes a new reference to each request, so the run keeps its nodes even if the caller changes the
// sequence meanwhile. One item of the wrong type rejects the whole call with an error naming
// nodes.
std::vector<nb::object> node_list(nb::handle nodes) {
  return arg(
      "nodes",
      [](nb::handle o) {
        return sequence_of<nb::object>(o, [](nb::handle item) {
          if (!nb::isinstance<PyNodeRequest>(item)) raise_type_error(not_instance_message(item, "NodeRequest"));
          return nb::borrow(item);
        });
      },
      nodes);
}

// A null pipeline marks a call from execute_stages, while Pipeline.execute passes its own handle.
// The nodes are converted before the hook is looked up, so a bad nodes argument is reported even
// when no hook is installed.
void run_hook(nb::handle nodes, nb::handle on_completed, nb::handle on_batch_progress, const core_pipeline::Pipeline* pipeline) {
  std::vector<nb::object> list = node_list(nodes);
  ExecuteHook hook = g_hook.load();
  if (!hook) {
    // Dropping the last reference to a request can run Python code, which must not happen with an
    // error pending, so the list is emptied before the error is set.
    list.clear();
    PyErr_SetString(PyExc_RuntimeError, "pipeline execute hook not initialized. Import tolvik.cnc first.");
    throw nb::python_error();
  }
  // None for on_batch_progress becomes an empty handle, whereas on_completed is passed on as
  // given.
  hook(list, on_completed, on_batch_progress.is_none() ? nb::handle() : on_batch_progress, pipeline);
}

// An empty optional means the cache lock was poisoned. The raise throws, so the dereference is
// reached only with a value; the bool overload does the same for calls that return no number.
std::uint64_t checked(std::optional<std::uint64_t> v) {
  if (!v) raise_cache_lock_poisoned();
  return *v;
}
void checked(bool ok) {
  if (!ok) raise_cache_lock_poisoned();
}

void register_execute(Module& parent) {
  Module m = new_module("execute", "Pipeline execution entry point.");
  add(m, "PipelineCancelled", pipeline_cancelled_class());
  def(
      m, "execute_stages",
      [](nb::handle nodes, nb::handle on_completed, nb::handle on_batch_progress) {
        run_hook(nodes, on_completed, on_batch_progress, nullptr);
      },
      nb::arg("nodes").none(), nb::arg("on_completed").none(), nb::arg("on_batch_progress").none() = nb::none(),
      nb::sig("def execute_stages(nodes, on_completed, on_batch_progress=None)"),
      "Run all nodes in a single scope of the worker pool.");
  def(
      m, "clear_cache", [] { checked(default_pipeline().clear_cache()); }, nb::sig("def clear_cache()"),
      "Clear the default pipeline's cache.");
  nb::class_<PyPipeline>(m, "Pipeline", "A handle on a byte-budgeted result cache, reused across runs.")
      .def(
          "__init__",
          [](PyPipeline* self, nb::handle budget) {
            // Accepts any value from 0 to 2**64 - 1. The default of 2147483648 is 2 GiB, or 2 *
            // 1024 * 1024 * 1024 bytes.
            new (self) PyPipeline{core_pipeline::Pipeline(u64_arg("budget_bytes", budget))};
          },
          nb::arg("budget_bytes").none() = nb::int_(2147483648ULL), nb::sig("def __init__(self, budget_bytes=2147483648)"))
      .def(
          "execute",
          [](PyPipeline& self, nb::handle nodes, nb::handle on_completed, nb::handle on_batch_progress) {
            // The hook receives a pointer to this local copy rather than into the Python object.
            // The copy ends with the call, so the pointer must not be kept after the hook returns.
            core_pipeline::Pipeline handle = self.handle;
            run_hook(nodes, on_completed, on_batch_progress, &handle);
          },
          nb::arg("nodes").none(), nb::arg("on_completed").none(), nb::arg("on_batch_progress").none(),
          nb::sig("def execute(self, nodes, on_completed, on_batch_progress)"),
          "Run all nodes in a single scope of the worker pool, caching outputs across calls.")
      .def(
          "clear_cache", [](PyPipeline& self) { checked(self.handle.clear_cache()); }, nb::sig("def clear_cache(self)"),
          "Clear the entire cache.")
      .def(
          "clear_cache_prefix",
          [](PyPipeline& self, nb::handle prefix) { checked(self.handle.clear_cache_prefix(str_arg("prefix", prefix))); },
          nb::arg("prefix").none(), nb::sig("def clear_cache_prefix(self, prefix)"),
          "Clear all entries whose tag starts with ``prefix``.")
      .def_prop_ro("cache_used_bytes", [](const PyPipeline& self) { return checked(self.handle.cache_used_bytes()); },
                   "Current bytes in use by the cache.")
      .def_prop_ro("cache_budget_bytes",
                   [](const PyPipeline& self) { return checked(self.handle.cache_budget_bytes()); },
                   "Configured byte budget.")
      .def(
          "set_cache_budget_bytes",
          [](PyPipeline& self, nb::handle budget) {
            checked(self.handle.set_cache_budget_bytes(u64_arg("budget", budget)));
          },
          nb::arg("budget").none(), nb::sig("def set_cache_budget_bytes(self, budget)"),
          "Override the cache byte budget at runtime.\n\n"
          "If the new budget is smaller than current usage, entries are\n"
          "evicted (oldest first) until usage fits within the new limit.");
  added_class(m, "Pipeline");
  nb::type<PyPipeline>().attr("__module__") = "tolvik.pipeline.execute";
  add_submodule(parent, m);
  enter_sys_modules("tolvik.pipeline.execute", m);
}

}  // namespace

// Must run with the GIL held, since it changes reference counts.
PyTaskCallbacks::PyTaskCallbacks(CancelFlag flag, nb::handle on_progress, nb::handle on_cancelled,
                                 nb::handle on_chunk)
    : flag_(std::move(flag)) {
  // Takes an owned reference for a real callable and null for a missing one or None; the other
  // methods read null as "no callback". The members are raw pointers because object members would
  // be released after the destructor body, when the GIL has already been given back.
  auto take = [](nb::handle h) -> PyObject* { return h.is_valid() && !h.is_none() ? nb::borrow(h).release().ptr() : nullptr; };
  on_progress_ = take(on_progress);
  on_cancelled_ = take(on_cancelled);
  on_chunk_ = take(on_chunk);
}

PyTaskCallbacks::~PyTaskCallbacks() {
  // With no callables there is nothing to release, so the GIL isn't taken. Once the interpreter is
  // finalised the references are left alone, because the GIL can no longer be acquired.
  if (!on_progress_ && !on_cancelled_ && !on_chunk_) return;
  // Requests end on worker threads: the references go under the lock.
  if (!Py_IsInitialized()) return;
  // PyGILState_Ensure works whether or not this thread already holds the GIL, and each Ensure must
  // be paired with one Release.
  PyGILState_STATE st = PyGILState_Ensure();
  Py_XDECREF(on_progress_);
  Py_XDECREF(on_cancelled_);
  Py_XDECREF(on_chunk_);
  PyGILState_Release(st);
}

namespace {

// The error of a node's callable: an ordinary Exception is dropped; anything
// else stops the node's run, which raises it to its caller.
void drop_callback_error(const CancelFlag& flag) {
  // Needs the GIL and a pending error. The cancel flag is the key that leads from a node's
  // callbacks to the run they belong to.
  if (std::shared_ptr<Interrupt> run = interrupt_for(flag.get())) {
    run->absorb_pending();
    return;
  }
  // With no run found for the flag, there is nowhere to pass the error on to, so even a
  // KeyboardInterrupt is discarded.
  PyErr_Clear();
}

}  // namespace

void PyTaskCallbacks::report_progress(double fraction, std::string_view message) {
  // Tested before taking the GIL, so nodes without a progress callable don't compete for it.
  if (!on_progress_) return;
  PyGILState_STATE st = PyGILState_Ensure();
  // A string_view need not end in a null byte, so the length is passed along. A
  // default-constructed view has a null pointer, which the s# format turns into None rather than
  // an empty string.
  PyObject* r = PyObject_CallFunction(on_progress_, "ds#", fraction, message.data(),
                                      static_cast<Py_ssize_t>(message.size()));
  Py_XDECREF(r);
  if (!r) drop_callback_error(flag_);
  PyGILState_Release(st);
}

bool PyTaskCallbacks::is_cancelled() {
  // The flag is checked first and without the GIL, so a cancelled run is noticed without calling
  // into Python.
  if (flag_ && flag_->load()) return true;
  if (!on_cancelled_) return false;
  PyGILState_STATE st = PyGILState_Ensure();
  bool yes = false;
  PyObject* r = PyObject_CallNoArgs(on_cancelled_);
  // A failing query counts as "not cancelled", since yes stays false. An error that isn't an
  // ordinary Exception can still stop the run through drop_callback_error.
  if (!r) {
    drop_callback_error(flag_);
  } else {
    // Compared by identity, not truthiness: a callable that returns 1 or a non-empty string does
    // not cancel the node.
    if (r == Py_True) {
      yes = true;
    } else {
      // A numpy boolean that is true counts too; nothing else does.
      PyObject* tp_name = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(r)), "__name__");
      PyObject* mod = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(r)), "__module__");
      // Recognising the type by module and name avoids importing numpy. Both "bool" and "bool_"
      // are accepted because numpy's boolean scalar goes by either name, depending on the release.
      if (tp_name && mod && PyUnicode_Check(tp_name) && PyUnicode_Check(mod) &&
          PyUnicode_CompareWithASCIIString(mod, "numpy") == 0 &&
          (PyUnicode_CompareWithASCIIString(tp_name, "bool") == 0 ||
           PyUnicode_CompareWithASCIIString(tp_name, "bool_") == 0)) {
        // PyObject_IsTrue returns -1 on error, which a plain truth test would take for true.
        int t = PyObject_IsTrue(r);
        yes = t == 1;
      }
      Py_XDECREF(tp_name);
      Py_XDECREF(mod);
      // A failed attribute lookup or truth test may have left an error, which must not stay
      // pending once the GIL is released.
      PyErr_Clear();
    }
    Py_DECREF(r);
  }
  PyGILState_Release(st);
  return yes;
}

void PyTaskCallbacks::emit_chunk(core_pipeline::Output chunk) {
  // payload points into chunk, which is held by value and so outlives the Python call. A chunk of
  // another type yields null and is dropped without notice.
  const auto* payload = core_pipeline::downcast<ops::ChunkPayload>(chunk.get());
  if (!on_chunk_ || !payload) return;
  PyGILState_STATE st = PyGILState_Ensure();
  // The k format reads an unsigned long, so the casts must stay in step with the format string.
  // The text is decoded as UTF-8, and invalid bytes make the call fail and end in
  // drop_callback_error.
  PyObject* r = PyObject_CallFunction(on_chunk_, "kks#", static_cast<unsigned long>(payload->first),
                                      static_cast<unsigned long>(payload->second), payload->text.data(),
                                      static_cast<Py_ssize_t>(payload->text.size()));
  Py_XDECREF(r);
  if (!r) drop_callback_error(flag_);
  PyGILState_Release(st);
}

// The first hook wins: the exchange stores only while the pointer is null, so later calls have no
// effect and report nothing.
void set_execute_hook(ExecuteHook hook) {
  ExecuteHook expected = nullptr;
  g_hook.compare_exchange_strong(expected, hook);
}

// Created on first use, which C++ guarantees happens once even when threads race, and never
// deleted, so no destructor runs at process exit.
core_pipeline::Pipeline& default_pipeline() {
  static core_pipeline::Pipeline* p = new core_pipeline::Pipeline(core_pipeline::Pipeline::default_pipeline());
  return *p;
}

// Moves the record into a new Python object, so the caller must hold the GIL.
nb::object new_completed_node(PyCompletedNode record) { return nb::cast(std::move(record), nb::rv_policy::move); }

// Never returns. The error has to be set before python_error is constructed, because its
// constructor captures the pending error.
void raise_cache_lock_poisoned() {
  PyErr_SetString(PyExc_RuntimeError, "cache lock poisoned");
  throw nb::python_error();
}

}  // namespace pipeline_py

void register_pipeline(Module& top) {
  using namespace pipeline_py;
  Module m = new_module("pipeline",
                        "Generic pipeline runtime: executes trees of NodeRequests on the worker pool.\n\n"
                        "Each node carries an opaque stage that the CNC layer interprets.\n\n"
                        "Submodules:\n"
                        "  request   -- NodeRequest\n"
                        "  completed -- CompletedNode\n"
                        "  execute   -- execute_stages, the scoped entry point of a run\n");
  // These calls must finish before any run: new_completed_node can't cast an unregistered
  // PyCompletedNode, and node_list would refuse every item while PyNodeRequest is unknown to
  // nanobind.
  register_cache(m);
  register_stage(m);
  register_request(m);
  register_completed(m);
  register_execute(m);
  add_submodule(top, m);
  enter_sys_modules("tolvik.pipeline", m);
}

}  // namespace tolvik::py
