// tolvik.trace: the trace-file reader and the shared move-kind vocabulary.
#include <nanobind/stl/string.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "python/bind/convert.hpp"
#include "python/bind/enum.hpp"
#include "python/bind/module.hpp"
#include "python/bind/text.hpp"
#include "python/registry.hpp"
#include "python/trace/meta.hpp"
#include "trace/msgpack.hpp"
#include "trace/reader.hpp"

namespace tolvik::py {

namespace {

using namespace tolvik::trace;

// Event as Python sees it, its objects built once in load() and handed out by reference
// afterwards. kind_code, has_tool, x and y repeat what kind and tool hold, so toolpath() can
// filter and read positions without unwrapping the tool object.
struct PyEvent {
  std::uint8_t kind_code = 0;
  std::uint32_t seq = 0, span = 0;
  nb::object kind, source, move_kind, tool, progress;
  nb::dict meta;
  bool has_tool = false;
  double x = 0, y = 0;
};

// children and events refer to the same Python objects that PyTraceFile lists, not to copies, and
// load() fills them only once all spans and events exist. parent is an id, with 0 for no parent.
struct PySpan {
  std::uint32_t id = 0, parent = 0;
  nb::object source, label;
  nb::dict attrs;
  std::vector<nb::object> children, events;
};

struct PyTraceFile {
  std::uint16_t ver = 0;
  std::vector<nb::object> spans, events;
};

struct MoveKindV {
  std::uint8_t value = 0;
};

// Builds a new list on each call, so a caller that changes it does not alter the stored vector,
// though the elements themselves are shared.
nb::list to_list(const std::vector<nb::object>& v) {
  nb::list l = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(v.size())));
  // PyList_SetItem takes over one reference, so each element is given an extra one first; without
  // it the vector and the list would both release the same reference.
  for (std::size_t i = 0; i < v.size(); ++i) PyList_SetItem(l.ptr(), static_cast<Py_ssize_t>(i), v[i].inc_ref().ptr());
  return l;
}

// The Python error has to be set before the throw, because nb::python_error picks up the error
// that is pending when it is constructed.
[[noreturn]] void raise_os(const char* msg) {
  PyErr_SetString(PyExc_OSError, msg);
  throw nb::python_error();
}

// One str object per distinct text: traces repeat a few sources many times.
struct StrCache {
  std::unordered_map<std::string, nb::object> map;
  nb::object get(const std::string& s) {
    auto it = map.find(s);
    if (it != map.end()) return it->second;
    nb::object o = nb::str(s.data(), s.size());
    map.emplace(s, o);
    return o;
  }
};

// Fills a freshly constructed object: it appends and never clears. Spans come first so that by_id
// is complete before events look up their span, and the links are made last, when both vectors
// have their final contents.
void load(PyTraceFile* self, const std::string& path) {
  ParsedTrace parsed;
  try {
    parsed = read_trace_file(path);
  } catch (const ReadIoError& e) {
    // An unreadable file surfaces as OSError and undecodable content as ValueError, so Python
    // callers can tell the two apart.
    raise_os(e.what());
  } catch (const DecodeError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
    throw nb::python_error();
  }
  self->ver = parsed.ver;
  StrCache strs;
  std::unordered_map<std::uint32_t, std::size_t> by_id;
  self->spans.reserve(parsed.spans.size());
  for (auto& s : parsed.spans) {
    PySpan span;
    span.id = s.id, span.parent = s.parent;
    span.source = strs.get(s.source);
    span.label = nb::str(s.label.data(), s.label.size());
    span.attrs = meta_to_py_dict(s.attrs);
    // Maps a span id to its position in self->spans, taken before the push. If an id occurs twice
    // the later span wins, and events and children are attached to that one.
    by_id[s.id] = self->spans.size();
    self->spans.push_back(nb::cast(std::move(span), nb::rv_policy::move));
  }
  nb::object kind_names[4];
  // The name strings are created once per load and shared by reference among the events, instead
  // of one new str per event.
  for (int k = 0; k < 4; ++k) kind_names[k] = nb::str(event_kind_name(static_cast<std::uint8_t>(KIND_INIT + k)));
  nb::object move_names[9];
  for (int k = 0; k < 9; ++k) move_names[k] = nb::str(move_kind_name(static_cast<std::uint8_t>(k)));

  std::vector<std::pair<std::size_t, std::size_t>> links;  // (span position, event position)
  self->events.reserve(parsed.events.size());
  for (auto& e : parsed.events) {
    PyEvent ev;
    ev.kind_code = e.kind;
    // The table starts at KIND_INIT, so an event kind must lie between KIND_INIT and KIND_INIT +
    // 3; a new kind needs a larger table here and in the loop above.
    ev.kind = kind_names[e.kind - KIND_INIT];
    ev.seq = e.seq, ev.span = e.span;
    ev.source = strs.get(e.source);
    // Codes above 8 use the last slot: code 12 becomes min(12, 8) = 8. An event without a move
    // kind gets None, which toolpath() later reports as travel.
    ev.move_kind = e.move_kind ? move_names[std::min<int>(*e.move_kind, 8)] : nb::none();
    if (e.tool) {
      ev.has_tool = true, ev.x = e.tool->pos_x, ev.y = e.tool->pos_y;
      ev.tool = nb::cast(*e.tool, nb::rv_policy::copy);
    } else {
      ev.tool = nb::none();
    }
    ev.progress = e.progress ? nb::cast(*e.progress, nb::rv_policy::copy) : nb::none();
    ev.meta = meta_to_py_dict(e.meta);
    auto it = by_id.find(e.span);
    // The event's position is the vector size before the push below. An event whose span id is
    // unknown gets no link but still appears in the file's event list.
    if (it != by_id.end()) links.emplace_back(it->second, self->events.size());
    self->events.push_back(nb::cast(std::move(ev), nb::rv_policy::move));
  }
  // Spans are already Python instances by now, so they are changed in place through inst_ptr.
  // Links were collected in file order, which keeps each span's events in that order.
  for (auto [s, e] : links) nb::inst_ptr<PySpan>(self->spans[s])->events.push_back(self->events[e]);
  for (auto& o : self->spans) {
    PySpan* sp = nb::inst_ptr<PySpan>(o);
    // Parent 0 means no enclosing span, so it is not looked up. Running after all spans are loaded
    // lets a child precede its parent in the file; a parent id that matches no span leaves the
    // child only in the flat list.
    if (sp->parent == 0) continue;
    auto it = by_id.find(sp->parent);
    if (it != by_id.end()) nb::inst_ptr<PySpan>(self->spans[it->second])->children.push_back(o);
  }
}

// Accepts None for all events, an int id, or an object with an int id attribute such as a Span. An
// id that no event carries gives an empty list, not an error.
nb::list toolpath(const PyTraceFile& self, nb::handle span) {
  bool filter = !span.is_none();
  std::uint32_t id = 0;
  if (filter) {
    auto as_u32 = [](nb::handle h, std::uint32_t& out) {
      // bool is a subclass of int in Python, so True passes this check and selects span 1.
      if (!PyLong_Check(h.ptr())) return false;
      unsigned long long v = PyLong_AsUnsignedLongLong(h.ptr());
      // A negative or too large int leaves an OverflowError pending. It is cleared because the
      // caller goes on to try the id attribute, and Python calls must not start with an error set.
      if (PyErr_Occurred()) {
        PyErr_Clear();
        return false;
      }
      // Span ids are 32 bits wide: 4294967295 is accepted, while 4294967296 is refused instead of
      // being cut down to 0.
      if (v > 0xffffffffULL) return false;
      out = static_cast<std::uint32_t>(v);
      return true;
    };
    bool ok = as_u32(span, id);
    if (!ok) {
      // Plain ints have no id attribute, so an out-of-range int fails here too and ends in the
      // TypeError below, as any other unsuitable object does.
      PyObject* attr = PyObject_GetAttrString(span.ptr(), "id");
      if (attr) {
        nb::object a = nb::steal(attr);
        ok = as_u32(a, id);
      } else {
        PyErr_Clear();
      }
    }
    if (!ok) {
      PyErr_SetString(PyExc_TypeError, "span must be an int or Span object");
      throw nb::python_error();
    }
  }
  nb::list out;
  for (const auto& o : self.events) {
    const PyEvent* e = nb::inst_ptr<PyEvent>(o);
    // Only move events with a tool snapshot have a position to report; the span test applies only
    // when a filter was given.
    if (e->kind_code != KIND_MOVE || !e->has_tool || (filter && e->span != id)) continue;
    nb::object name = e->move_kind.is_none() ? nb::object(nb::str("travel")) : e->move_kind;
    out.append(nb::make_tuple(e->x, e->y, name));
  }
  return out;
}

void bind_move_kind(Module& m) {
  auto cls = nb::class_<MoveKindV>(m, "MoveKind",
                                   "Standard move-type classification shared by all operations.\n\n"
                                   "Every toolpath point is tagged with one of these so that renderers can\n"
                                   "colour and categorise moves generically.",
                                   nb::type_slots(member_enum::slots))
                 .def_prop_ro(
                     "name", [](const MoveKindV& k) { return std::string(move_kind_member(k.value)); },
                     "The upper-case name of the move kind.")
                 .def_prop_ro(
                     "value", [](const MoveKindV& k) { return k.value; }, "The move-kind code, 0 to 7.")
                 .def("__repr__",
                      [](const MoveKindV& k) { return std::string("MoveKind.") + move_kind_member(k.value); })
                 .def(
                     "__eq__",
                     [](const MoveKindV& a, nb::handle b) -> nb::object {
                       // NotImplemented lets Python try the other operand and then fall back to
                       // identity, so comparing a member with an int gives False instead of
                       // raising. inst_ready keeps the value of an instance that was never
                       // constructed from being read.
                       if (!nb::isinstance<MoveKindV>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
                       return nb::bool_(a.value == ready_cast<const MoveKindV>(b).value);
                     },
                     nb::sig("def __eq__(self, arg: object, /) -> bool"))
                 .def(
                     "__ne__",
                     [](const MoveKindV& a, nb::handle b) -> nb::object {
                       // The same fallback makes != against a foreign type come out True.
                       if (!nb::isinstance<MoveKindV>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
                       return nb::bool_(a.value != ready_cast<const MoveKindV>(b).value);
                     },
                     nb::sig("def __ne__(self, arg: object, /) -> bool"));
  // Equality without a hash: members are not hashable.
  nb::setattr(cls, "__hash__", nb::none());
  // The members are instances of the class itself, so they can only be attached once the class is
  // registered. Each is a separate object, and equality goes by code.
  for (std::uint8_t c = 0; c < 8; ++c) nb::setattr(cls, move_kind_member(c), nb::cast(MoveKindV{c}));
}

void bind_reader(Module& m) {
  // Registers the types that load() casts to. nb::cast needs a registered class, so these bindings
  // must be in place before the first TraceFile is constructed.
  nb::class_<ToolSnapshot>(m, "ToolSnapshot", "Snapshot of tool position and heading at a trace event.")
      .def_ro("pos_x", &ToolSnapshot::pos_x)
      .def_ro("pos_y", &ToolSnapshot::pos_y)
      .def_ro("pos_z", &ToolSnapshot::pos_z)
      .def_ro("heading", &ToolSnapshot::heading)
      .def_ro("prev_x", &ToolSnapshot::prev_x)
      .def_ro("prev_y", &ToolSnapshot::prev_y)
      .def_ro("prev_z", &ToolSnapshot::prev_z);
  nb::class_<ProgressSnapshot>(m, "ProgressSnapshot", "Snapshot of step progress during trace execution.")
      .def_ro("step_idx", &ProgressSnapshot::step_idx)
      .def_ro("ops_len", &ProgressSnapshot::ops_len)
      .def_ro("status", &ProgressSnapshot::status);

  // The object properties return the stored reference. meta is therefore the event's own dict, and
  // a change made to it from Python is seen on the next access.
  nb::class_<PyEvent>(m, "Event", "One trace event (init / move / resume / exit).")
      .def_prop_ro("kind", [](const PyEvent& e) { return e.kind; }, "The event kind name.")
      .def_ro("seq", &PyEvent::seq, "Sequence number of the event in the file.")
      .def_ro("span", &PyEvent::span, "Id of the span the event belongs to.")
      .def_prop_ro("source", [](const PyEvent& e) { return e.source; }, "Component that emitted the event.")
      .def_prop_ro("move_kind", [](const PyEvent& e) { return e.move_kind; }, "Move-kind name, or None.")
      .def_prop_ro("tool", [](const PyEvent& e) { return e.tool; }, "Tool snapshot, or None.")
      .def_prop_ro("progress", [](const PyEvent& e) { return e.progress; }, "Progress snapshot, or None.")
      .def_prop_ro("meta", [](const PyEvent& e) { return e.meta; }, "Free-form event data.");

  nb::class_<PySpan>(m, "Span", "One span record from a trace file.")
      .def_ro("id", &PySpan::id, "The span id.")
      .def_ro("parent", &PySpan::parent, "Id of the enclosing span; 0 for none.")
      .def_prop_ro("source", [](const PySpan& s) { return s.source; }, "Component that owns the span.")
      .def_prop_ro("label", [](const PySpan& s) { return s.label; }, "Human-readable label of the span.")
      .def_prop_ro("attrs", [](const PySpan& s) { return s.attrs; }, "Span attributes.")
      .def_prop_ro("children", [](const PySpan& s) { return to_list(s.children); }, "Child spans, in file order.")
      .def_prop_ro("events", [](const PySpan& s) { return to_list(s.events); }, "Events of this span, in file order.")
      .def("__repr__", [](const PySpan& s) {
        return "Span(id=" + std::to_string(s.id) + ", parent=" + std::to_string(s.parent) +
               ", source=" + debug_str(display_text(s.source)) +
               ", label=" + debug_str(display_text(s.label)) + ")";
      });

  nb::class_<PyTraceFile>(m, "TraceFile",
                          "A binary trace file with span and event access.\n\n"
                          "Example::\n\n"
                          "    tf = TraceFile(\"trace.bin\")\n"
                          "    tf.ver        # 3 for files of the current writer\n"
                          "    tf.root       # Span(id=1, parent=0, source=\"workplan\", label=\"Workplan\")\n"
                          "    len(tf)       # number of events")
      .def(
          "__init__",
          [](PyTraceFile* self, nb::handle path) {
            std::string p = arg(
                "path",
                [](nb::handle h) {
                  // Only str is accepted, so a pathlib.Path has to be converted by the caller.
                  if (!PyUnicode_Check(h.ptr())) raise_type_error(not_instance_message(h, "str"));
                  return to_utf8(h);
                },
                path);
            // nanobind passes raw storage to a hand-written __init__, so the object is constructed
            // in place before load() writes to it. The path is converted first, so a bad argument
            // leaves the storage untouched.
            new (self) PyTraceFile();
            load(self, p);
          },
          nb::arg("path"), nb::sig("def __init__(self, path)"))
      .def_ro("ver", &PyTraceFile::ver, "The header's format version.")
      .def_prop_ro(
          "root",
          [](const PyTraceFile& t) -> nb::object {
            for (const auto& s : t.spans)
              if (nb::inst_ptr<PySpan>(s)->parent == 0) return s;
            return nb::none();
          },
          "The root span (first span with parent == 0), or None.")
      .def_prop_ro("spans", [](const PyTraceFile& t) { return to_list(t.spans); }, "All spans, in file order.")
      .def_prop_ro("events", [](const PyTraceFile& t) { return to_list(t.events); }, "All events, in file order.")
      .def_prop_ro(
          "sources",
          [](const PyTraceFile& t) {
            // The set removes duplicates between spans and events as well as within each of them.
            nb::set s;
            for (const auto& o : t.spans) s.add(nb::inst_ptr<PySpan>(o)->source);
            for (const auto& o : t.events) s.add(nb::inst_ptr<PyEvent>(o)->source);
            return s;
          },
          "Distinct source strings across all spans and events.")
      .def("__len__", [](const PyTraceFile& t) { return t.events.size(); })
      .def(
          "__getitem__",
          [](const PyTraceFile& t, nb::handle idx) {
            std::size_t i = arg("idx", to_unsigned_int, idx);
            if (i >= t.events.size()) {
              // The class has no __iter__, so Python iterates by calling this with 0, 1, 2 and so
              // on until IndexError; another exception type would break for loops over the file.
              PyErr_SetString(PyExc_IndexError, "event index out of range");
              throw nb::python_error();
            }
            return t.events[i];
          },
          nb::arg("idx"), nb::sig("def __getitem__(self, idx)"))
      .def("__repr__",
           [](const PyTraceFile& t) {
             return "TraceFile(ver=" + std::to_string(t.ver) + ", spans=" + std::to_string(t.spans.size()) +
                    ", events=" + std::to_string(t.events.size()) + ")";
           })
      .def("toolpath", &toolpath, nb::arg("span") = nb::none(), nb::sig("def toolpath(self, span=None)"),
           "Toolpath points from move events as (x, y, move_kind) tuples.\n\n"
           "When span is given (a span id or a Span), only events belonging to that span.");
}

// PyNumber_Index admits ints and objects with __index__ and rejects floats with a TypeError. The
// range check comes before the narrowing cast, which would otherwise turn 300 into 44.
std::uint8_t to_detail(nb::handle h) {
  nb::object v = nb::steal(PyNumber_Index(h.ptr()));
  if (!v) throw nb::python_error();
  int overflow = 0;
  long long x = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
  // -1 is both a valid result and the error marker, so the pending error decides. A real -1 goes
  // on to the range check, as does a value too big for long long, which sets overflow but no
  // Python error.
  if (x == -1 && PyErr_Occurred()) throw nb::python_error();
  if (overflow || x < 0 || x > 255) raise_overflow_error("out of range integral type conversion attempted");
  return static_cast<std::uint8_t>(x);
}

}  // namespace

void register_trace(Module& top) {
  Module m = new_module("trace",
                        "Binary trace-file reader and the shared move-type classification.\n\n"
                        "MoveKind: standard move-type classification shared by all operations.\n"
                        "TraceFile: reads a trace file with span and event access.\n"
                        "Span: one span record from a trace file.\n"
                        "Event: one event record from a trace file.\n"
                        "ToolSnapshot: a tool position and heading snapshot.\n"
                        "ProgressSnapshot: a step progress snapshot.");
  bind_move_kind(m);
  bind_reader(m);
  // Makes the classes report the dotted name under which the module is entered in sys.modules
  // below.
  for (const char* cls : {"MoveKind", "ToolSnapshot", "ProgressSnapshot", "Event", "Span", "TraceFile"})
    nb::getattr(m, cls).attr("__module__") = "tolvik.trace";
  m.def(
      "get_route_detail_name",
      [](nb::handle detail) { return std::string(route_detail_name(arg("detail", to_detail, detail))); },
      nb::arg("detail"), nb::sig("def get_route_detail_name(detail)"),
      "Map a routing-strategy detail code to a human-readable label.");
  add_submodule(top, m);
  enter_sys_modules("tolvik.trace", m);
}

}  // namespace tolvik::py
