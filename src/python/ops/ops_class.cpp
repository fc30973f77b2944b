// tolvik.ops.Ops: the class object, its borrow rule, argument forms,
// construction, copies and operators.
#include "python/ops/ops_class.hpp"

#include <nanobind/stl/string.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <variant>
#include <unordered_map>

#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/named.hpp"
#include "python/bind/module.hpp"
#include "python/bind/state_bytes.hpp"
#include "python/ops/axis.hpp"
#include "python/ops/ops_support.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace ops_class {

namespace {

// Borrow counts by object: > 0 shared, -1 exclusive; absent is free. A lock
// rather than the interpreter lock guards it, since extract_range runs
// without the latter.
std::mutex g_borrow_mutex;
// The table is allocated once and not deleted, so a borrow released late in process shutdown still
// finds it. Callers hold g_borrow_mutex while they use the reference. Keys are object addresses,
// so a borrow has to end before its object is destroyed, or a new object at that address would
// look borrowed.
std::unordered_map<const void*, long>& borrow_table() {
  static auto* table = new std::unordered_map<const void*, long>();
  return *table;
}

// Needs the interpreter lock, since it sets a Python error that python_error then picks up.
[[noreturn]] void raise_runtime(const char* msg) {
  PyErr_SetString(PyExc_RuntimeError, msg);
  throw nb::python_error();
}

}  // namespace

// Does not wait: it returns false when the object is held exclusively. A true result has to be
// matched by one release. Two readers take the entry from absent to 1 and then to 2.
bool SharedBorrow::try_take(const void* obj) {
  std::lock_guard<std::mutex> lock(g_borrow_mutex);
  auto& table = borrow_table();
  auto it = table.find(obj);
  if (it == table.end()) {
    table.emplace(obj, 1);
    return true;
  }
  if (it->second < 0) return false;
  ++it->second;
  return true;
}

// Counts down and erases the entry at zero, so 2 becomes 1 and then absent. The erasure matters
// because ExclusiveBorrow refuses an object that has an entry at all, whatever its count.
void SharedBorrow::release(const void* obj) {
  std::lock_guard<std::mutex> lock(g_borrow_mutex);
  auto& table = borrow_table();
  auto it = table.find(obj);
  if (it != table.end() && --it->second <= 0) table.erase(it);
}

// When this throws, the destructor does not run, so a refused borrow does not take away somebody
// else's count.
SharedBorrow::SharedBorrow(const void* obj) : obj_(obj) {
  if (!try_take(obj)) raise_runtime("Already mutably borrowed");
}
SharedBorrow::~SharedBorrow() { release(obj_); }

// Succeeds when the object has no entry, so it also refuses a second borrow from the same thread.
// The test and the insertion happen under one lock, which leaves no gap for another thread to take
// the object in between. On failure the lock guard frees the mutex as the exception leaves.
ExclusiveBorrow::ExclusiveBorrow(const void* obj) : obj_(obj) {
  std::lock_guard<std::mutex> lock(g_borrow_mutex);
  auto& table = borrow_table();
  if (table.count(obj) != 0) raise_runtime("Already borrowed");
  table.emplace(obj, -1);
}
ExclusiveBorrow::~ExclusiveBorrow() {
  std::lock_guard<std::mutex> lock(g_borrow_mutex);
  // Erasing without looking at the count is right because try_take refuses to share an entry of
  // -1, so the entry belongs to this holder alone.
  borrow_table().erase(obj_);
}

// Fills out with both the pointer and the borrow that covers it, so the pointer should be used no
// longer than out lives. With allow_none, a None leaves out just as the caller passed it.
void take_ops_arg(const char* name, nb::handle obj, OpsArg& out, bool allow_none) {
  if (allow_none && obj.is_none()) return;
  const Ops& o = arg(
      name,
      [](nb::handle h) -> const Ops& {
        // The lambda spells out its reference return type; a deduced one would copy the whole Ops,
        // and the borrow would then be keyed on the copy's address.
        return bound_instance<const Ops>(h, "Ops");
      },
      obj);
  // The borrow comes first: if it raises, out.ops has not been set.
  out.borrow.emplace(&o);
  out.ops = &o;
}

// Unlike take_ops_arg this takes no borrow, so the caller has to keep obj alive for as long as it
// uses the reference.
const ops::State& to_state_arg(const char* name, nb::handle obj) {
  return arg(
      name,
      [](nb::handle h) -> const ops::State& {
        return bound_instance<const ops::State>(h, "State");
      },
      obj);
}

namespace {

// An integer (floats and other non-index objects refused) as a Python int.
nb::object as_int(nb::handle o) {
  // Plain floats have no __index__, but a float subclass can define one, hence the separate float
  // test. A bool passes, being an int: True becomes 1.
  if (PyFloat_Check(o.ptr()) || !PyIndex_Check(o.ptr())) raise_type_error(not_instance_message(o, "int"));
  PyObject* v = PyNumber_Index(o.ptr());
  if (!v) throw nb::python_error();
  return nb::steal(v);
}

// The message names the argument, so that the caller knows which value to change.
[[noreturn]] void overflow(const char* name, const char* what) {
  PyErr_Format(PyExc_OverflowError, "argument '%s': value out of range for %s", name, what);
  throw nb::python_error();
}

// Reads an integer through long long; callers with a narrower type check their own range
// afterwards and use the same overflow message. For u8, 300 passes here and is refused by the
// caller, while 2**70 is refused here.
long long to_ll(nb::handle o, const char* name, const char* what) {
  nb::object v = as_int(o);
  if (!v.is_valid()) throw nb::python_error();
  int ovf = 0;
  long long r = PyLong_AsLongLongAndOverflow(v.ptr(), &ovf);
  // -1 can be a real value, an error or the overflow signal, so the pending Python error is tested
  // first and ovf after it.
  if (r == -1 && PyErr_Occurred()) throw nb::python_error();
  if (ovf != 0) overflow(name, what);
  return r;
}

// ---- pickle state: every command with its payload, attached state and
// extra axes, then last_move_to ----

template <class T>
using Mut = std::remove_const_t<T>;

// One field in either direction: writing reads it, reading fills it.
struct Put {
  // The non-template overloads win over the generic one for their exact types, and the generic one
  // hands the rest straight to the writer. Whatever layout an overload writes here, its
  // counterpart in Get has to read in the same order.
  StateWriter& w;
  template <class T>
  void operator()(const T& v) {
    w.put(v);
  }
  // The presence flag keeps a missing text apart from an empty one.
  void operator()(const ops::Text& t) {
    w.put(static_cast<bool>(t));
    if (t) w.put(*t);
  }
  // A null pointer is written as an empty vector, with no flag. Get then builds a real, empty
  // vector, so after a round trip the pointer is not null.
  void operator()(const ops::PowerBytes& b) { w.put(b ? *b : std::vector<std::uint8_t>{}); }
  template <class T>
  void operator()(const ops::Owned<T>& o) {
    w.put(static_cast<bool>(o));
    if (o) fields(*this, *o);
  }
  void operator()(const ops::Axis& a) { w.put(a.bits); }
  template <class A, class T>
  static void fields(A& a, const T& v);
};

// The reading half of Put: each overload takes in the same order what its twin wrote.
struct Get {
  StateReader& r;
  template <class T>
  void operator()(T& v) {
    r.get(v);
  }
  void operator()(ops::Text& t) {
    if (r.take<bool>()) t = ops::make_text(r.take<std::string>());
    else t.reset();
  }
  void operator()(ops::PowerBytes& b) {
    b = std::make_shared<const std::vector<std::uint8_t>>(r.take<std::vector<std::uint8_t>>());
  }
  template <class T>
  void operator()(ops::Owned<T>& o) {
    if (!r.take<bool>()) {
      o.reset();
      return;
    }
    // The value is filled completely before it goes into o, so a read that throws leaves o as it
    // was.
    T v{};
    // The table of fields comes later in the file; the call finds it through the namespace of Get
    // when the template is instantiated.
    fields(*this, v);
    o = ops::Owned<T>(std::move(v));
  }
  void operator()(ops::Axis& a) { r.get(a.bits); }
};

// The fields of each payload, in one order for both directions (a table:
// one line a payload).
// clang-format off
template <class A> void fields(A& a, ops::ArcParams& v) { a(v.i); a(v.j); a(v.clockwise); }
template <class A> void fields(A& a, ops::BezierControls& v) { a(v.control1); a(v.control2); }
// The order of these calls is the order of the bytes. Moving, adding or removing a field in this
// table changes the pickle layout, and states saved before the change no longer line up.
template <class A> void fields(A& a, ops::State& v) {
  a(v.power); a(v.feed_rate); a(v.rapid_rate); a(v.active_head_uid); a(v.frequency); a(v.pulse_width);
  a(v.dwell_ms); a(v.spindle_rpm); a(v.coolant); a(v.air_assist); a(v.head_coolant); a(v.power_mode);
}
namespace cmd = ops::cmd;
template <class A> void fields(A& a, cmd::MoveTo& v) { a(v.end); }
template <class A> void fields(A& a, cmd::LineTo& v) { a(v.end); }
// end is stored outright, while arc goes through the Owned overload: a flag, then its fields if it
// is present.
template <class A> void fields(A& a, cmd::ArcTo& v) { a(v.end); a(v.arc); }
template <class A> void fields(A& a, cmd::BezierTo& v) { a(v.end); a(v.controls); }
template <class A> void fields(A& a, cmd::QuadraticBezierTo& v) { a(v.end); a(v.control); }
template <class A> void fields(A& a, cmd::ScanLine& v) { a(v.end); a(v.power_values); }
template <class A> void fields(A& a, cmd::SetPower& v) { a(v.power); }
template <class A> void fields(A& a, cmd::SetFeedRate& v) { a(v.rate); }
template <class A> void fields(A& a, cmd::SetRapidRate& v) { a(v.rate); }
template <class A> void fields(A& a, cmd::Dwell& v) { a(v.ms); }
template <class A> void fields(A& a, cmd::SetHead& v) { a(v.uid); }
template <class A> void fields(A& a, cmd::SetFrequency& v) { a(v.frequency); }
template <class A> void fields(A& a, cmd::SetPulseWidth& v) { a(v.width); }
template <class A> void fields(A& a, cmd::SetSpindleRpm& v) { a(v.rpm); }
template <class A> void fields(A& a, cmd::SetCoolant& v) { a(v.mode); }
template <class A> void fields(A& a, cmd::SetAirAssist& v) { a(v.mode); }
template <class A> void fields(A& a, cmd::SetHeadCoolant& v) { a(v.mode); }
template <class A> void fields(A& a, cmd::SetPowerMode& v) { a(v.mode); }
// Payloads without fields still need a line, because std::visit has to compile for every
// alternative of the variant.
template <class A> void fields(A&, cmd::JobStart&) {}
template <class A> void fields(A&, cmd::JobEnd&) {}
template <class A> void fields(A& a, cmd::LayerStart& v) { a(v.uid); }
template <class A> void fields(A& a, cmd::LayerEnd& v) { a(v.uid); }
template <class A> void fields(A& a, cmd::WorkpieceStart& v) { a(v.uid); }
template <class A> void fields(A& a, cmd::WorkpieceEnd& v) { a(v.uid); }
template <class A> void fields(A& a, cmd::OpsSectionStart& v) {
  a(v.section_type); a(v.raster_mode); a(v.workpiece_uid);
}
template <class A> void fields(A& a, cmd::OpsSectionEnd& v) {
  a(v.section_type); a(v.raster_mode); a(v.workpiece_uid);
}
template <class A> void fields(A& a, cmd::StateBlockStart& v) { a(v.name); }
template <class A> void fields(A&, cmd::StateBlockEnd&) {}
// clang-format on

template <class A, class T>
void Put::fields(A& a, const T& v) {
  // The cast lets one table of non-const references serve both directions; the operators of Put
  // take const references and do not write through them. The qualified name is looked up at this
  // point, so this definition has to stay below the whole table.
  ops_class::fields(a, const_cast<T&>(v));
}

// Turns a run-time number into a variant alternative. The fold compares kind with 0, 1, 2 and so
// on, default-constructs the matching alternative and stops there: for kind 2 the first two tests
// fail and the third fills out. A number past the end would leave the first alternative in place,
// so the caller checks the range beforehand.
template <std::size_t... I>
ops::OpCategory category_of_kind(std::size_t kind, std::index_sequence<I...>) {
  ops::OpCategory out;
  ((kind == I ? (out.template emplace<I>(), true) : false) || ...);
  return out;
}

// Writes the command count, then for each command its kind, payload, state and extra axes, and
// last the move-to point. ops_from_state reads the same sequence, so the two have to be changed
// together.
nb::bytes ops_state(const Ops& ops) {
  StateWriter w;
  Put put{w};
  w.put(static_cast<std::uint64_t>(ops.size()));
  for (const ops::OpNode& n : ops.cmds()) {
    // The kind is the position in the OpCategory variant. Reordering its alternatives would make
    // saved states load as other commands, and one byte leaves room for 256 of them.
    w.put(static_cast<std::uint8_t>(n.category.index()));
    std::visit([&](const auto& c) { Put::fields(put, c); }, n.category);
    put(n.state);
    w.put(static_cast<bool>(n.extra_axes));
    if (n.extra_axes) {
      w.put(static_cast<std::uint64_t>(n.extra_axes->size()));
      for (const auto& [axis, value] : *n.extra_axes) {
        put(axis);
        w.put(value);
      }
    }
  }
  w.put(ops.last_move_to());
  return w.bytes();
}

// Builds everything in local variables, so a state that fails partway produces no Ops at all.
Ops ops_from_state(nb::handle state) {
  StateReader r(state, "Ops");
  Get get{r};
  constexpr std::size_t kinds = std::variant_size_v<ops::OpCategory>;
  std::vector<ops::OpNode> nodes(r.count(3));
  for (ops::OpNode& n : nodes) {
    const std::size_t kind = r.take<std::uint8_t>();
    // Checked before category_of_kind, which would otherwise turn an unknown number into the first
    // kind of command.
    if (kind >= kinds) r.fail();
    n.category = category_of_kind(kind, std::make_index_sequence<kinds>{});
    std::visit([&](auto& c) { fields(get, c); }, n.category);
    get(n.state);
    if (r.take<bool>()) {
      ops::AxisValues axes(r.count(9));
      for (auto& [axis, value] : axes) {
        get(axis);
        r.get(value);
      }
      n.extra_axes = std::make_shared<const ops::AxisValues>(std::move(axes));
    }
  }
  Ops out = Ops::from_commands(std::move(nodes));
  // Set after the list is built, so the saved point is the one that stands.
  out.set_last_move_to(r.take<geo::Point3>());
  r.finish();
  return out;
}

}  // namespace

double real(const char* name, nb::handle obj) { return arg(name, to_float, obj); }

// Clamps instead of raising, unlike i32. NaN gives 0, 1200.9 gives 1200, -3.7 gives -3 and 1e12
// gives 2147483647. The limits are tested before the cast because casting a double outside the
// target's range is undefined.
std::int32_t rate(const char* name, nb::handle obj) {
  double v = real(name, obj);
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// Raises rather than clamps: 3000000000 fits a long long but not 32 signed bits, so it ends in an
// OverflowError.
std::int32_t i32(const char* name, nb::handle obj) {
  long long v = arg(name, [name](nb::handle h) { return to_ll(h, name, "i32"); }, obj);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    overflow(name, "i32");
  return static_cast<std::int32_t>(v);
}

// The comparison is made in long long, so -1 is refused instead of wrapping; 4294967295 is the
// largest value that passes.
std::uint32_t u32(const char* name, nb::handle obj) {
  long long v = arg(name, [name](nb::handle h) { return to_ll(h, name, "u32"); }, obj);
  if (v < 0 || v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) overflow(name, "u32");
  return static_cast<std::uint32_t>(v);
}

// A negative number raises OverflowError in the unsigned conversion. The largest unsigned value
// equals the error marker, so the pending error tells the two apart.
std::size_t index(const char* name, nb::handle obj) {
  nb::object v = arg(name, as_int, obj);
  unsigned long long r = PyLong_AsUnsignedLongLong(v.ptr());
  if (r == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw nb::python_error();
  return static_cast<std::size_t>(r);
}

// Lets negative values through, in the type that normalize_index takes.
std::int64_t signed_index(const char* name, nb::handle obj) {
  return arg(name, [name](nb::handle h) { return to_ll(h, name, "i64"); }, obj);
}

geo::Point3 point(const char* name, nb::handle obj) {
  auto v = arg(name, to_exact_tuple<3>, obj);
  return {v[0], v[1], v[2]};
}

// Takes a real bool or a numpy one and refuses everything else, so 0, 1 and None are errors rather
// than truth values. The numpy type is recognised by its module and name, which avoids importing
// numpy.
bool flag(const char* name, nb::handle obj) {
  return arg(
      name,
      [](nb::handle h) {
        if (PyBool_Check(h.ptr())) return h.ptr() == Py_True;
        nb::handle tp = reinterpret_cast<PyObject*>(Py_TYPE(h.ptr()));
        std::string tname = class_name(tp);
        nb::object mod = nb::getattr(tp, "__module__", nb::none());
        if (nb::isinstance<nb::str>(mod) && display_text(mod) == "numpy" &&
            (tname == "bool_" || tname == "bool")) {
          int t = PyObject_IsTrue(h.ptr());
          if (t < 0) throw nb::python_error();
          return t == 1;
        }
        raise_type_error(not_instance_message(h, "bool"));
      },
      obj);
}

std::string uid(const char* name, nb::handle obj) {
  return arg(
      name,
      [](nb::handle h) {
        if (!nb::isinstance<nb::str>(h)) raise_type_error(not_instance_message(h, "str"));
        return to_utf8(h);
      },
      obj);
}

// None means no name; an empty string stays a name of its own.
std::optional<std::string> optional_name(const char* name, nb::handle obj) {
  if (obj.is_none()) return std::nullopt;
  return uid(name, obj);
}

// None stands for the single value 255, whereas an empty sequence gives an empty vector. Bytes and
// bytearray are copied in one go with their stored length, so zero bytes inside them are kept;
// other sequences go item by item.
std::vector<std::uint8_t> power_values(const char* name, nb::handle obj) {
  if (obj.is_none()) return {255};
  return arg(
      name,
      [name](nb::handle h) {
        if (PyBytes_Check(h.ptr())) {
          auto* p = reinterpret_cast<const std::uint8_t*>(PyBytes_AsString(h.ptr()));
          return std::vector<std::uint8_t>(p, p + PyBytes_Size(h.ptr()));
        }
        if (PyByteArray_Check(h.ptr())) {
          auto* p = reinterpret_cast<const std::uint8_t*>(PyByteArray_AsString(h.ptr()));
          return std::vector<std::uint8_t>(p, p + PyByteArray_Size(h.ptr()));
        }
        // A str is a sequence to Python too, so it is turned away by name.
        if (PyUnicode_Check(h.ptr()) || !PySequence_Check(h.ptr()))
          raise_type_error(not_instance_message(h, "Sequence"));
        Py_ssize_t n = PySequence_Size(h.ptr());
        if (n < 0) throw nb::python_error();
        std::vector<std::uint8_t> out;
        out.reserve(reserve_hint(h));
        for (Py_ssize_t i = 0; i < n; ++i) {
          nb::object item = nb::steal(PySequence_GetItem(h.ptr(), i));
          if (!item.is_valid()) throw nb::python_error();
          long long v = to_ll(item, name, "u8");
          // Values outside a byte raise instead of wrapping; 256 would otherwise become 0.
          if (v < 0 || v > 255) overflow(name, "u8");
          out.push_back(static_cast<std::uint8_t>(v));
        }
        return out;
      },
      obj);
}

// None gives no value at all, which callers can tell apart from a dict that was passed in empty.
std::optional<ops::AxisValues> extra(const char* name, nb::handle obj) {
  if (obj.is_none()) return std::nullopt;
  arg(
      name,
      [](nb::handle h) {
        if (!PyDict_Check(h.ptr())) raise_type_error(not_instance_message(h, "dict"));
        return 0;
      },
      obj);
  return py_to_axis_map_helper(obj);
}

// Counts negative indexes from the end: with count 5, -1 becomes 4, while -6 becomes -1 and is
// refused. The message shows the index after this step, so it says -1 there. With count 0 nothing
// passes.
std::size_t normalize_index(std::int64_t idx, std::size_t count) {
  std::int64_t r = idx < 0 ? idx + static_cast<std::int64_t>(count) : idx;
  if (r < 0 || static_cast<std::uint64_t>(r) >= count)
    throw nb::index_error(("index out of range: " + std::to_string(r)).c_str());
  return static_cast<std::size_t>(r);
}

// For indexes that are already unsigned; idx equal to count is refused as well.
void check_index(std::size_t idx, std::size_t count) {
  if (idx >= count) throw nb::index_error("index out of range");
}

// Moves the commands into a new Python object, leaving the argument in its moved-from state.
nb::object new_ops(Ops&& ops) { return nb::cast(std::move(ops), nb::rv_policy::move); }

namespace {

// Returned, not raised: Python then tries the other operand, and raises TypeError itself if that
// one declines too.
nb::object not_implemented() { return nb::borrow(Py_NotImplemented); }

// An operand: an Ops whose __init__ has run.
bool ready_ops(nb::handle h) { return nb::isinstance<Ops>(h) && nb::inst_ready(h); }

// Counts commands in use, not reserved capacity, and leaves out attached states and extra axes.
// Scan lines that share one power buffer have it counted once for each of them. power_values is
// followed without a test, so a ScanLine must hold a vector, even an empty one.
std::size_t heap_size(const Ops& o) {
  std::size_t total = o.size() * sizeof(ops::OpNode);
  for (const auto& c : o.cmds())
    if (const auto* s = std::get_if<ops::cmd::ScanLine>(&c.category)) total += s->power_values->size();
  return total;
}

// The plain readers hold a shared borrow until their result is made, so calling one on an Ops that
// a transform callback is working for raises RuntimeError.
void bind_core(nb::class_<Ops>& cls) {
  cls.def(nb::init<>(), nb::sig("def __init__(self)"));
  cls.def(
      "__len__",
      [](const Ops& self) {
        SharedBorrow b(&self);
        return self.size();
      },
      "Return the number of commands.");
  cls.def(
      "is_empty",
      [](const Ops& self) {
        SharedBorrow b(&self);
        return self.empty();
      },
      nb::sig("def is_empty($self)"), "Check if the ops sequence is empty.\n\n:returns: True when there are no commands.\n:complexity: O(1)");
  cls.def(
      "heap_size",
      [](const Ops& self) {
        SharedBorrow b(&self);
        return heap_size(self);
      },
      nb::sig("def heap_size($self)"),
      "Estimate the heap bytes held for the commands.\n\n"
      "The estimate covers the command buffer and the scan-line power data.\n\n"
      ":returns: Estimated size in bytes.\n:complexity: O(n)");
  // One lambda serves copy, __copy__ and __deepcopy__; the last ignores its memo.
  auto copy = [](const Ops& self) {
    SharedBorrow b(&self);
    return new_ops(Ops(self));
  };
  cls.def("copy", copy, nb::sig("def copy($self)"),
          "Return a deep copy of this Ops sequence.\n\n:returns: A new Ops sharing the commands until either changes.\n"
          ":complexity: O(1)");
  cls.def("__copy__", copy, nb::sig("def __copy__($self)"));
  cls.def(
      "__deepcopy__", [copy](const Ops& self, nb::handle) { return copy(self); }, nb::arg("_memo").none(),
      nb::sig("def __deepcopy__($self, _memo)"));
  // Pickling carries every command exactly (attached states and extra axes
  // included), unlike the dict form; the time-estimate cache starts empty.
  cls.def(
      "__getstate__",
      [](const Ops& self) {
        SharedBorrow b(&self);
        return ops_state(self);
      },
      nb::sig("def __getstate__($self)"));
  // self comes in as a bare handle because unpickling creates the object without running __init__,
  // and a typed Ops argument would be refused. The state is decoded in full before the instance is
  // touched.
  cls.def(
      "__setstate__", [](nb::handle self, nb::handle state) { set_instance_state(self, ops_from_state(state)); },
      nb::arg("state").none(), nb::sig("def __setstate__($self, state)"));

  // A plain property whose deleter gives the stated message.
  nb::object getter = nb::cpp_function([](const Ops& self) {
    SharedBorrow b(&self);
    return to_py(self.last_move_to());
  });
  nb::object setter = nb::cpp_function(
      [](nb::handle self_h, nb::handle value) {
        Ops& self = bound_instance<Ops>(self_h, "Ops");
        // The value is converted before the exclusive borrow is taken, so Python code that runs
        // during the conversion can still use this Ops.
        geo::Point3 p = point("value", value);
        ExclusiveBorrow b(&self);
        self.set_last_move_to(p);
      },
      nb::arg("self"), nb::arg("value").none());
  add_property(cls, "last_move_to", getter, setter, "The last move-to point (x, y, z), used by ``close_path``.");

  cls.def(
      "rect",
      [](const Ops& self, nb::handle include_travel) {
        SharedBorrow b(&self);
        bool travel = flag("include_travel", include_travel);
        auto r = self.rect(travel);
        return to_py(r ? *r : geo::Rect{0.0, 0.0, 0.0, 0.0});
      },
      nb::arg("include_travel").none() = false, nb::sig("def rect($self, include_travel=False)"),
      "Compute the bounding rectangle of all commands.\n\n"
      ":param include_travel: Count travel moves too.\n"
      ":returns: (x_min, y_min, x_max, y_max); all zero when nothing counts.\n:complexity: O(n)");

  // Both operands come in as handles, so a foreign or uninitialised object leads to NotImplemented
  // instead of a conversion error.
  cls.def(
      "__add__",
      [](nb::handle self_h, nb::handle other) -> nb::object {
        if (!ready_ops(self_h) || !ready_ops(other)) return not_implemented();
        const Ops& a = ready_cast<const Ops>(self_h);
        const Ops& b = ready_cast<const Ops>(other);
        // try_take is used in place of the SharedBorrow class because a clash has to end in
        // NotImplemented here, not in a RuntimeError. If the second take fails, the first is given
        // back by hand, since the releasing struct does not exist yet.
        if (!SharedBorrow::try_take(&a)) return not_implemented();
        if (!SharedBorrow::try_take(&b)) {
          SharedBorrow::release(&a);
          return not_implemented();
        }
        // Gives both borrows back even when the addition throws. For a + a the same entry goes to
        // 2 and is released twice.
        struct Release {
          const void* a;
          const void* b;
          ~Release() {
            SharedBorrow::release(b);
            SharedBorrow::release(a);
          }
        } release{&a, &b};
        return new_ops(a + b);
      },
      nb::is_operator());
  cls.def(
      "__mul__",
      [](nb::handle self_h, nb::handle n) -> nb::object {
        if (!ready_ops(self_h)) return not_implemented();
        const Ops& a = ready_cast<const Ops>(self_h);
        if (!SharedBorrow::try_take(&a)) return not_implemented();
        struct Release {
          const void* a;
          ~Release() { SharedBorrow::release(a); }
        } release{&a};
        std::size_t count = 0;
        try {
          // A python_error from the conversion, such as the overflow for a negative count, is
          // dropped and becomes NotImplemented, so the user sees Python's own TypeError for the
          // operator. The borrow is released on this path too.
          count = index("n", n);
        } catch (nb::python_error&) {
          return not_implemented();
        }
        return new_ops(a * count);
      },
      nb::is_operator());
}

}  // namespace

}  // namespace ops_class

void add_ops_classes(Module& m) {
  using ops_class::Ops;
  // Instances accept extra Python attributes, and Python code cannot subclass the type.
  nb::class_<Ops> cls(m, "Ops",
                      "A sequence of machining operations (commands).\n\n"
                      "Holds the ordered commands of a complete machining job: moves, cuts,\n"
                      "state changes and structural markers. It supports building,\n"
                      "transforming, clipping and serialising them.\n\n"
                      "Build one with the builder methods (``move_to``, ``line_to``,\n"
                      "``arc_to`` and the rest), or load it from geometry, a dict or numpy arrays.",
                      nb::dynamic_attr(), nb::is_final());
  added_class(m, "Ops");
  // Pickle finds a class by its module and name, so this has to name the place where users import
  // Ops from.
  cls.attr("__module__") = "tolvik.ops";
  // From here on each call adds its group of methods to the same class object.
  ops_class::bind_core(cls);
  ops_class::bind_build(cls);
  ops_class::bind_query(m, cls);
  ops_class::bind_structure(m, cls);
  ops_class::bind_time(cls);
  bind_ops_conversion_methods(cls);
  bind_ops_transform_methods(cls);
  bind_ops_gcode_method(cls);
  bind_ops_clip_methods(cls);
  bind_ops_image_methods(cls);
  bind_ops_scene_method(cls);
}

}  // namespace tolvik::py
