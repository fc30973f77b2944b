// tolvik.ops.assembly.AssemblyResult: what the assembly functions return,
// its trace dict and its trace-file export.
#include <nanobind/stl/string.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/cut/tool_pose.hpp"
#include "python/ops/ops_support.hpp"
#include "python/trace/meta.hpp"

namespace tolvik::py {

namespace core_assembly = ops::assembly;

namespace {

// Reads a sequence of three floats as the position and sets the pose's remaining field to 0.0, so
// (1, 2, 3) gives {{1, 2, 3}, 0.0}. A pose that comes from Python through here carries a position
// only.
ops::ToolPose pose_arg(const char* name, nb::handle h) {
  auto p = arg(name, to_float_tuple<3>, h);
  return ops::ToolPose{{p[0], p[1], p[2]}, 0.0};
}

// Dict keys of the event dicts, made once: a long trace read as dicts shares them.
PyObject* key(const char* text) {
  // Returns a new reference that the caller must own. Keys holds its references for good, while
  // event_to_py steals the one it makes for a meta name, so that one is released again.
  PyObject* k = PyUnicode_InternFromString(text);
  if (!k) throw nb::python_error();
  return k;
}

// The initialisers intern one text per field when the object is built, which needs a running
// interpreter. The fields are raw owned pointers without a destructor, so a Keys object must not
// be made per call.
struct Keys {
  PyObject *kind = key("kind"), *move_kind = key("move_kind"), *tool = key("tool"), *progress = key("progress"),
           *meta = key("meta"), *pos_x = key("pos_x"), *pos_y = key("pos_y"), *pos_z = key("pos_z"),
           *heading = key("heading"), *prev_x = key("prev_x"), *prev_y = key("prev_y"), *prev_z = key("prev_z"),
           *step_idx = key("step_idx"), *ops_len = key("ops_len"), *status = key("status");
};

// The first call builds the keys and later calls return the same object. If a constructor call
// throws, the static stays unset and the next call tries again.
const Keys& keys() {
  static const Keys* k = new Keys();  // kept for the life of the process, like the interned texts
  return *k;
}

// PyDict_SetItem takes its own references to key and value. A temporary can therefore be passed as
// v, and k still belongs to the caller afterwards.
void set(nb::dict& d, PyObject* k, nb::handle v) {
  if (PyDict_SetItem(d.ptr(), k, v.ptr()) != 0) throw nb::python_error();
}

// Builds a fresh dict for one event. "kind" and "meta" are set for each event, while "move_kind",
// "tool" and "progress" are left out when the event has none, so a reader must test for these keys
// instead of expecting None.
nb::dict event_to_py(const core_assembly::TraceEventData& e) {
  const Keys& k = keys();
  nb::dict d;
  // The name can be null for a kind without one; the dict then says "unknown".
  const char* kind = trace::event_kind_name(e.kind);
  set(d, k.kind, nb::str(kind ? kind : "unknown"));
  // NO_MOVE_KIND marks an event that is not a move, and it must be filtered out before the name
  // lookup.
  if (e.move_kind != core_assembly::NO_MOVE_KIND) set(d, k.move_kind, nb::str(trace::move_kind_name(e.move_kind)));
  if (e.tool) {
    nb::dict t;
    set(t, k.pos_x, nb::float_(e.tool->pos_x)), set(t, k.pos_y, nb::float_(e.tool->pos_y));
    set(t, k.pos_z, nb::float_(e.tool->pos_z)), set(t, k.heading, nb::float_(e.tool->heading));
    set(t, k.prev_x, nb::float_(e.tool->prev_x)), set(t, k.prev_y, nb::float_(e.tool->prev_y));
    set(t, k.prev_z, nb::float_(e.tool->prev_z));
    set(d, k.tool, t);
  }
  if (e.progress) {
    nb::dict p;
    set(p, k.step_idx, nb::int_(e.progress->step_idx)), set(p, k.ops_len, nb::int_(e.progress->ops_len));
    set(p, k.status, nb::int_(e.progress->status));
    set(d, k.progress, p);
  }
  // Set even when the event has no meta entries, so "meta" is then an empty dict.
  nb::dict m;
  e.meta.for_each([&](std::string_view name, const trace::MetaValue& v) {
    // The name is a string_view, which need not end in a null byte, hence the std::string copy
    // before c_str(). Stealing hands the new reference from key to mk, which drops it once the
    // dict holds its own.
    nb::object mk = nb::steal(key(std::string(name).c_str()));
    set(m, mk.ptr(), metavalue_to_py(v));
  });
  set(d, k.meta, m);
  return d;
}

// The "events" of a trace dict: a read-only sequence whose items are made when
// read, so that reading `trace` copies none of a long run's events.
struct TraceEvents {
  // Keeps the result alive while Python code holds only the events, for example after `ev =
  // r.trace["events"]; del r`. Without it the pointer below would dangle.
  nb::object owner;  // the AssemblyResult holding the events
  // Borrowed from the owner's result and never freed here.
  const core_assembly::EventLog* events = nullptr;
  // Where the last read left off: reading by rising index goes on from there
  // instead of decoding the packed group from its start.
  mutable std::optional<core_assembly::EventLog::Cursor> cursor;

  // The cursor's index is that of the event next() will return, and next() moves it on by one.
  // Reading 0, 1, 2 places the cursor once; reading 2 and then 0 finds it at 3 and places it anew.
  // If building the dict throws, the cursor has already moved, so a retry of the same index also
  // places it anew. The index must be below the size, which events_item makes sure of.
  nb::dict at(std::size_t i) const {
    if (!cursor || cursor->index() != i) cursor.emplace(*events, i);
    return event_to_py(cursor->next());
  }
};

// Has a cursor of its own, so a loop is not disturbed by indexed reads or by other loops over the
// same events. The owner reference keeps the log alive even if the sequence object is dropped in
// mid-loop; being declared first, it is released after the cursor.
struct TraceEventsIterator {
  nb::object owner;
  core_assembly::EventLog::Cursor cursor;
};

// Decodes the whole log in one pass with a local cursor, leaving the one kept for indexed reads
// where it was. The cost in time and memory grows with the trace, and both equality and repr pay
// it.
nb::list all_events(const TraceEvents& s) {
  nb::list out;
  for (core_assembly::EventLog::Cursor c(*s.events, 0); !c.done();) out.append(event_to_py(c.next()));
  return out;
}

// Follows the rules of a Python list: a slice gives a list of dicts, an integer gives one dict,
// and anything else raises TypeError.
nb::object events_item(const TraceEvents& s, nb::handle index) {
  const auto n = static_cast<Py_ssize_t>(s.events->size());
  if (PySlice_Check(index.ptr())) {
    Py_ssize_t start = 0, stop = 0, step = 0;
    // Fails with a Python error already set, for instance for a step of zero or a bound that is
    // not an integer.
    if (PySlice_Unpack(index.ptr(), &start, &stop, &step) < 0) throw nb::python_error();
    // Clips the bounds to the log and returns the number of items. With 5 events, [::-1] gives
    // start 4, stop -1 and count 5, so the loop reads 4, 3, 2, 1, 0.
    const Py_ssize_t count = PySlice_AdjustIndices(n, &start, &stop, step);
    nb::list out;
    // Counting with i instead of comparing `at` with stop serves both step signs. After the last
    // item `at` may lie outside the log, but it is not used again.
    for (Py_ssize_t i = 0, at = start; i < count; ++i, at += step) out.append(s.at(static_cast<std::size_t>(at)));
    return out;
  }
  if (!PyIndex_Check(index.ptr())) {
    const std::string name = nb::cast<std::string>(index.type().attr("__name__"));
    PyErr_SetString(PyExc_TypeError, ("list indices must be integers or slices, not " + name).c_str());
    throw nb::python_error();
  }
  // Passing IndexError makes an integer too large for Py_ssize_t raise that error instead of being
  // clipped.
  Py_ssize_t i = PyNumber_AsSsize_t(index.ptr(), PyExc_IndexError);
  // -1 is also a valid index, so only a pending Python error tells a failed conversion from a real
  // -1.
  if (i == -1 && PyErr_Occurred()) throw nb::python_error();
  // Counts negative indices from the end. With 5 events, -1 becomes 4, while -6 becomes -1 and is
  // refused below. An empty log refuses every index.
  if (i < 0) i += n;
  if (i < 0 || i >= n) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    throw nb::python_error();
  }
  return s.at(static_cast<std::size_t>(i));
}

// Formats with three decimals, so (1, 2.5, -3) prints as "(1.000,2.500,-3.000)". For very large
// coordinates snprintf cuts the text at the buffer's end instead of writing past it.
std::string position(const ops::ToolPose& p) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.3f,%.3f,%.3f)", p.pos.x, p.pos.y, p.pos.z);
  return buf;
}

}  // namespace

// Moves the result into a new Python object, which spares a copy of the commands and events.
nb::object new_assembly_result(core_assembly::AssemblyResult result) { return nb::cast(std::move(result), nb::rv_policy::move); }

// Tests the variant's alternatives in turn, since get_if returns null for one that is not held. An
// alternative added later would reach the last branch, where std::get throws, so it needs a branch
// of its own.
nb::dict progress_event_to_py(core_assembly::ProgressEvent event) {
  nb::dict d;
  if (auto* s = std::get_if<core_assembly::StepStart>(&event)) {
    d["kind"] = "step_start", d["step_index"] = s->step_index, d["label"] = s->label;
  } else if (auto* c = std::get_if<core_assembly::OpsChunk>(&event)) {
    // Only the size of the chunk is passed on, not its commands.
    d["kind"] = "ops", d["ops_count"] = c->commands.size(), d["ops_total"] = c->ops_total;
  } else {
    d["kind"] = "step_end", d["step_index"] = std::get<core_assembly::StepEnd>(event).step_index;
  }
  return d;
}

// The classes must be bound before nb::type can look them up, both for the Sequence registration
// and for the module names at the end.
void register_ops_assembly_result(nb::module_& m) {
  nb::class_<TraceEventsIterator>(m, "_TraceEventsIterator")
      .def("__iter__", [](nb::handle self) { return nb::borrow(self); })
      .def("__next__", [](TraceEventsIterator& it) {
        if (it.cursor.done()) throw nb::stop_iteration();
        return event_to_py(it.cursor.next());
      });
  nb::class_<TraceEvents>(m, "_TraceEvents",
                          "The events of a trace dict: a read-only sequence of event dicts, each made when read.")
      .def("__len__", [](const TraceEvents& s) { return s.events->size(); })
      .def("__getitem__", &events_item)
      .def("__iter__",
           [](const TraceEvents& s) {
             return TraceEventsIterator{s.owner, core_assembly::EventLog::Cursor(*s.events, 0)};
           })
      .def("__eq__",
           [](const TraceEvents& s, nb::handle other) -> nb::object {
             // Both sides are turned into lists so that Python's list comparison decides.
             // Comparing with an equal list gives True, with a tuple False.
             nb::object mine = all_events(s);
             if (nb::isinstance<TraceEvents>(other)) return nb::bool_(mine.equal(all_events(nb::cast<const TraceEvents&>(other))));
             PyObject* r = PyObject_RichCompare(mine.ptr(), other.ptr(), Py_EQ);
             if (!r) throw nb::python_error();
             return nb::steal(r);
           })
      .def("__repr__", [](const TraceEvents& s) { return nb::repr(all_events(s)); })
      .def("index",
           [](const TraceEvents& s, nb::handle value) {
             for (core_assembly::EventLog::Cursor c(*s.events, 0); !c.done();) {
               // Read before next(), which moves the cursor on.
               const std::size_t i = c.index();
               if (event_to_py(c.next()).equal(value)) return i;
             }
             PyErr_SetString(PyExc_ValueError, "value is not in the events");
             throw nb::python_error();
           })
      .def("count", [](const TraceEvents& s, nb::handle value) {
        std::size_t n = 0;
        // equal gives a bool, which adds 0 or 1.
        for (core_assembly::EventLog::Cursor c(*s.events, 0); !c.done();) n += event_to_py(c.next()).equal(value);
        return n;
      });
  // Makes isinstance(events, Sequence) true. Registering adds no methods to the class, so index
  // and count have to be defined above.
  nb::module_::import_("collections.abc").attr("Sequence").attr("register")(nb::type<TraceEvents>());
  nb::class_<core_assembly::AssemblyResult>(m, "AssemblyResult",
                                "The universal return type of every assembly-level generator.\n\n"
                                "generate_helix, generate_toroidal_clear, generate_slot and all other\n"
                                "assembly-level motion functions return it: it holds the generated Ops and the\n"
                                "tool pose at the start and at the end of the path.")
      .def(nb::init<>(), nb::sig("def __init__(self)"))
      .def_static(
          "from_ops",
          [](nb::handle ops, nb::handle start, nb::handle end) {
            // Arguments are read in the order ops, start, end, so with several bad ones the error
            // is about the first.
            ops_class::OpsArg o;
            ops_class::take_ops_arg("ops", ops, o);
            core_assembly::AssemblyResult r;
            r.ops = *o.ops;
            r.start = pose_arg("start", start);
            r.end = pose_arg("end", end);
            return r;
          },
          nb::arg("ops").none(), nb::arg("start").none(), nb::arg("end").none(), nb::sig("def from_ops(ops, start, end)"),
          "Construct an AssemblyResult from ops, start, and end poses.")
      .def_prop_ro(
          "ops", [](const core_assembly::AssemblyResult& r) { return r.ops; }, "The generated Ops.")
      .def_prop_ro(
          "start", [](const core_assembly::AssemblyResult& r) { return new_tool_pose(r.start); }, "Tool pose at the start.")
      .def_prop_ro(
          "end", [](const core_assembly::AssemblyResult& r) { return new_tool_pose(r.end); }, "Tool pose at the end.")
      .def_prop_ro(
          "trace",
          [](nb::handle self) -> nb::object {
            const auto& r = ready_cast<const core_assembly::AssemblyResult>(self);
            // Either part is enough for a dict: attrs without events give an empty "events"
            // sequence, and only the lack of both gives None.
            if (!r.attrs && r.events.empty()) return nb::none();
            nb::dict d;
            d["attrs"] = meta_to_py_dict(r.attrs);
            // Points at the events inside self and takes a reference to self to keep them valid,
            // which is why the getter receives the Python handle. Each read of `trace` makes a new
            // view that starts without a cursor.
            d["events"] = nb::cast(TraceEvents{nb::borrow(self), &r.events, std::nullopt});
            return d;
          },
          "The recorded trace: {\"attrs\": dict, \"events\": [dict, ...]}, or None when empty.")
      .def(
          "write_trace",
          [](const core_assembly::AssemblyResult& r, nb::handle path, nb::handle source, nb::handle label) {
            std::string p = str_arg("path", path), s = str_arg("source", source), l = str_arg("label", label);
            std::optional<std::string> err;
            try {
              // Failure can come back as a returned text or as a TraceIoError; both are gathered
              // in err and raised as one OSError below.
              err = core_assembly::write_trace(r, p, s, l);
            } catch (const trace::TraceIoError& e) {
              err = e.what();
            }
            if (err) {
              PyErr_SetString(PyExc_OSError, err->c_str());
              throw nb::python_error();
            }
          },
          nb::arg("path").none(), nb::arg("source").none(), nb::arg("label").none(), nb::sig("def write_trace(self, path, source, label)"),
          "Write the trace events to a trace file.\n\n"
          "The file holds a root \"workplan\" span with one child assembler span that holds\n"
          "either the recorded events or a minimal init/exit pair.")
      .def("__repr__", [](const core_assembly::AssemblyResult& r) {
        return "AssemblyResult(ops=" + std::to_string(r.ops.size()) + " commands, start=" + position(r.start) +
               ", end=" + position(r.end) + ")";
      });
  // Sets the public path that the types report, whatever the name of the module object they were
  // bound in.
  nb::type<core_assembly::AssemblyResult>().attr("__module__") = "tolvik.ops.assembly";
  nb::type<TraceEvents>().attr("__module__") = "tolvik.ops.assembly";
  nb::type<TraceEventsIterator>().attr("__module__") = "tolvik.ops.assembly";
}

}  // namespace tolvik::py
