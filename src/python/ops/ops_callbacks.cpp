// Ops.transform_moving and Ops.transform_layers: edits through Python
// callbacks, command by command or layer by layer. The callbacks run with the
// receiver held exclusively, so they cannot reach it while the walk goes on.
#include <nanobind/stl/string.h>

#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "ops/types.hpp"
#include "python/bind/convert.hpp"
#include "python/ops/axis.hpp"
#include "python/ops/ops_class.hpp"
#include "python/ops/ops_support.hpp"

namespace tolvik::py {

namespace {

using ops::OpNode;
using ops::container::Ops;
using ops_class::ExclusiveBorrow;
namespace cmd = ops::cmd;

// Marks the time cache stale on every way out, failures included.
struct StaleOnExit {
  // Must outlive the guard, so the guard is declared in a function that takes the Ops by
  // reference.
  Ops& ops;
  ~StaleOnExit() { ops.invalidate_time_cache(); }
};

// The list belongs to out before it is filled, so a failure halfway frees it together with the
// floats already put in. Slots not yet filled are null, which Python's list clean-up accepts.
nb::object float_list(std::initializer_list<double> values) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
  if (!list) throw nb::python_error();
  nb::object out = nb::steal(list);
  Py_ssize_t i = 0;
  for (double v : values) {
    PyObject* f = PyFloat_FromDouble(v);
    if (!f) throw nb::python_error();
    PyList_SetItem(list, i++, f);  // steals f
  }
  return out;
}

// The first `n` items of a callback's list as floats; a list left shorter
// fails instead of being read past its end.
void read_back(nb::handle list, const char* what, std::size_t n, double* out) {
  // The size is read after the callback has run, since the callback may have shortened or extended
  // the list. Items past the first n are ignored.
  const Py_ssize_t have = PyList_Size(list.ptr());
  if (have < 0) throw nb::python_error();
  if (static_cast<std::size_t>(have) < n) {
    PyErr_Format(PyExc_ValueError, "%s list holds %zd values; %zu are needed", what, have, n);
    throw nb::python_error();
  }
  // PyList_GetItem lends its reference, so nothing is released here. The numbers go to the
  // caller's local array, which keeps a command's point whole when a later item turns out not to
  // be a number.
  for (std::size_t k = 0; k < n; ++k) out[k] = to_float(PyList_GetItem(list.ptr(), static_cast<Py_ssize_t>(k)));
}

// A direct vectorcall: the per-command cost sits beside the callback's own.
void call2(nb::handle f, nb::handle a, nb::handle b) {
  // The array borrows both pointers; the caller's own objects keep them alive through the call.
  PyObject* args[2] = {a.ptr(), b.ptr()};
  PyObject* r = PyObject_Vectorcall(f.ptr(), args, 2, nullptr);
  if (!r) throw nb::python_error();
  Py_DECREF(r);
}

// The point is assigned after all three numbers have been read, so a failing callback or a bad
// list leaves p as it was.
void edit_point(nb::handle cb, geo::Point3& p) {
  nb::object l = float_list({p.x, p.y, p.z});
  cb(l);
  double v[3];
  read_back(l, "control point", 3, v);
  p = {v[0], v[1], v[2]};
}

// Tests the three kinds that carry auxiliary points; for other commands it does nothing, and
// curves or arcs without their optional data are passed over. The first Bezier control point is
// written back before the callback sees the second, so a failure on the second keeps the first
// edit.
void edit_aux(nb::handle cb, OpNode& node) {
  if (auto* b = std::get_if<cmd::BezierTo>(&node.category)) {
    if (!b->controls) return;
    edit_point(cb, b->controls->control1);
    edit_point(cb, b->controls->control2);
  } else if (auto* q = std::get_if<cmd::QuadraticBezierTo>(&node.category)) {
    edit_point(cb, q->control);
  } else if (auto* a = std::get_if<cmd::ArcTo>(&node.category)) {
    if (!a->arc) return;
    nb::object l = float_list({a->arc->i, a->arc->j});
    cb(l);
    double v[2];
    read_back(l, "centre offset", 2, v);
    a->arc->i = v[0];
    a->arc->j = v[1];
  }
}

// Works in place, one command at a time. When a callback raises, the commands already edited keep
// their new values; nothing is rolled back.
void transform_moving(Ops& self, nb::handle on_endpoint, nb::handle on_aux_point) {
  ExclusiveBorrow borrow(&self);
  // Declared after the borrow and so destroyed before it: the time cache is marked stale while the
  // Ops is still held exclusively. An empty Ops also gets its cache marked.
  StaleOnExit stale{self};
  const std::size_t n = self.size();
  if (n == 0) return;
  const bool aux = on_aux_point.is_valid() && !on_aux_point.is_none();
  // Held exclusively: the callbacks cannot reach this list while it is walked.
  std::vector<OpNode>& cmds = self.cmds_mut();
  for (std::size_t i = 0; i < n; ++i) {
    OpNode& node = cmds[i];
    // A null end means the command has no end point; it is skipped along with its extra axes.
    geo::Point3* end = node.end();
    if (!end) continue;
    nb::object point = float_list({end->x, end->y, end->z});
    // A command without extra axes gets an empty dict, so the callback can add axes to it.
    nb::object axes = node.extra_axes ? nb::object(axis_map_to_py_helper(*node.extra_axes)) : nb::object(nb::dict());
    call2(on_endpoint, point, axes);
    double v[3];
    read_back(point, "endpoint", 3, v);
    *end = {v[0], v[1], v[2]};
    // No axes is stored as a null pointer, not as an empty map, both here and after the conversion
    // below. The end point is already written by now, so a dict that fails to convert leaves that
    // edit in place.
    if (PyDict_Check(axes.ptr()) && PyDict_Size(axes.ptr()) == 0) {
      node.extra_axes = nullptr;
    } else {
      ops::AxisValues values = py_to_axis_map_helper(axes);
      node.extra_axes = values.empty() ? nullptr : ops::make_extra_axes(std::move(values));
    }
    if (aux) edit_aux(on_aux_point, node);
  }
}

// Replaces layers by index while the list changes length. With five commands, a LayerStart at 1
// and its LayerEnd at 3, end becomes 4 and the range 1 to 3 goes to the callback. If two commands
// come back, c moves to 3, which is the command that followed the layer.
void transform_layers(Ops& self, nb::handle callback) {
  ExclusiveBorrow borrow(&self);
  StaleOnExit stale{self};
  std::size_t c = 0;
  while (c < self.size()) {
    const auto* start = std::get_if<cmd::LayerStart>(&self[c].category);
    if (!start) {
      ++c;
      continue;
    }
    // Copied because start points into the command list, which is changed further down. A missing
    // uid reaches the callback as an empty string.
    const std::string uid = start->uid ? *start->uid : std::string();
    // end is one past the last command taken, and the scan looks at the command before it. A
    // LayerEnd is what stops the scan, so a second LayerStart on the way is taken into the same
    // range.
    std::size_t end = c + 1;
    while (end < self.size() && !std::holds_alternative<cmd::LayerEnd>(self[end - 1].category)) ++end;
    if (end > self.size()) end = self.size();
    nb::object layer = ops_class::new_ops(self.extract_range(c, end));
    callback(nb::str(uid.data(), uid.size()), layer);
    const Ops& edited = ready_cast<const Ops>(layer);
    // The callback may have kept the layer object, so its commands are read under a borrow of
    // their own, which raises if the layer is being changed at that moment.
    ops_class::SharedBorrow read(&edited);
    const std::vector<OpNode> replacement = edited.cmds();
    std::vector<OpNode>& cmds = self.cmds_mut();
    // c and end still fit the list, because the exclusive borrow has kept the callback from
    // changing it.
    cmds.erase(cmds.begin() + static_cast<std::ptrdiff_t>(c), cmds.begin() + static_cast<std::ptrdiff_t>(end));
    cmds.insert(cmds.begin() + static_cast<std::ptrdiff_t>(c), replacement.begin(), replacement.end());
    // Steps over the new commands, so a LayerStart among them is not handed to the callback again.
    // An empty replacement leaves c on the command after the old layer.
    c += replacement.size();
  }
}

}  // namespace

void bind_ops_callback_methods(nb::class_<Ops>& cls) {
  // None is let through for both arguments. For on_aux_point it means no calls; for on_endpoint it
  // fails at the first moving command, when None is called.
  cls.def("transform_moving", &transform_moving, nb::arg("on_endpoint").none(),
          nb::arg("on_aux_point").none() = nb::none(),
          nb::sig("def transform_moving($self, on_endpoint, on_aux_point=None)"),
          "Edit every moving command through Python callbacks.\n\n"
          "For each ``MoveTo``, ``LineTo``, ``ArcTo``, ``BezierTo``,\n"
          "``QuadraticBezierTo`` and ``ScanLine``, in order, ``on_endpoint`` is called\n"
          "with the end point as a new list [x, y, z] and the extra-axis values as a\n"
          "new dict {Axis: float}; whatever it leaves in them is written back (the\n"
          "first three numbers of the list; an emptied dict removes the extra axes).\n"
          "``on_aux_point`` then gets each Bezier control point as [x, y, z] and an\n"
          "arc's centre offset as [i, j], and its edits are written back. Arc\n"
          "directions and the last move-to point are left as they are.\n\n"
          ":param on_endpoint: Called as on_endpoint(endpoint, extra_axes); result ignored.\n"
          ":param on_aux_point: Called as on_aux_point(point), or None.\n"
          ":raises TypeError: When a list holds a non-number after the call.\n"
          ":raises ValueError: When a callback leaves too few numbers in a list.\n"
          ":raises RuntimeError: When a callback uses this Ops.\n"
          ":complexity: O(n) callback calls");
  cls.def("transform_layers", &transform_layers, nb::arg("callback").none(),
          nb::sig("def transform_layers($self, callback)"),
          "Edit each layer through a Python callback.\n\n"
          "For each layer (from a ``LayerStart`` to its ``LayerEnd``, or to the end\n"
          "of the sequence), ``callback`` is called with the layer's uid and a new\n"
          "Ops holding a copy of the layer; the layer is then replaced by what that\n"
          "Ops holds after the call. Layer markers inside a layer belong to it.\n\n"
          ":param callback: Called as callback(layer_uid, layer_ops); result ignored.\n"
          ":raises RuntimeError: When the callback uses this Ops.\n"
          ":complexity: O(n) plus the callbacks' work");
}

}  // namespace tolvik::py
