// The Python class Geometry: construction, commands, dict form, pickling.
#include "python/geo/geometry.hpp"

#include <nanobind/stl/string.h>

#include <cstring>
#include <string>

#include "geo/geometry.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/named.hpp"
#include "python/geo/geometry_methods.hpp"

namespace tolvik::py {

namespace {

using geo::Command;
using geo::CommandKind;
using geo::Geometry;
using geo::Point3;

// Snapshots of one command, as Python sees them.
struct MoveCmd {
  // Held by value, so a Move that Python keeps does not follow later changes to the Geometry it
  // came from.
  Point3 end;
};
// Same content as MoveCmd but a type of its own, because nanobind chooses the Python class by C++
// type; sharing one struct would make lines and moves the same class.
struct LineCmd {
  Point3 end;
};
struct ArcCmd {
  Point3 end, center_offset, normal;
};
// Here the command's a and b are the two control points, in that order.
struct BezierCmd {
  Point3 end, control1, control2;
};

// Turns a stored command into its Python object, giving the general fields a and b their meaning
// by kind. The cast needs the matching class to be registered, which bind_command_classes does.
nb::object typed(const Command& c) {
  switch (c.kind) {
    case CommandKind::Move:
      return nb::cast(MoveCmd{c.end});
    case CommandKind::Line:
      return nb::cast(LineCmd{c.end});
    case CommandKind::Arc:
      return nb::cast(ArcCmd{c.end, c.a, c.b});
    case CommandKind::Bezier:
      return nb::cast(BezierCmd{c.end, c.a, c.b});
  }
  // Reached only when kind holds a value outside the four cases.
  return nb::none();
}

// Builds a fresh list on each call, so changing the list in Python does not change the path, and
// reading the data property in a loop repeats the whole conversion.
nb::list typed_list(const Geometry& g) {
  nb::list out;
  for (const Command& c : g.commands) out.append(typed(c));
  return out;
}

nb::list floats(std::initializer_list<double> v) {
  nb::list l;
  for (double d : v) l.append(nb::float_(d));
  return l;
}

// Writes the form that apply_list_row reads back. A row is a letter followed by numbers: a line to
// (1, 2, 0) becomes ["L", 1.0, 2.0, 0.0]. Moves and lines have 4 entries, arcs and curves 10.
nb::dict to_dict(const Geometry& g) {
  nb::dict d;
  const Point3& m = g.last_move_to;
  d["last_move_to"] = floats({m.x, m.y, m.z});
  d["uniform_scalable"] = nb::bool_(g.uniform_scalable);
  nb::list rows;
  for (const Command& c : g.commands) {
    const Point3 &e = c.end, &a = c.a, &b = c.b;
    nb::list row;
    switch (c.kind) {
      case CommandKind::Move:
      case CommandKind::Line:
        row = floats({e.x, e.y, e.z});
        // The letter goes in front after the numbers are in place, so the end point sits at
        // positions 1 to 3.
        row.insert(0, nb::str(c.kind == CommandKind::Move ? "M" : "L"));
        break;
      case CommandKind::Arc:
      case CommandKind::Bezier:
        // Positions 4 to 6 hold a and 7 to 9 hold b: centre offset and normal for an arc, the two
        // control points for a curve. The reader depends on this order.
        row = floats({e.x, e.y, e.z, a.x, a.y, a.z, b.x, b.y, b.z});
        row.insert(0, nb::str(c.kind == CommandKind::Arc ? "A" : "B"));
        break;
    }
    rows.append(row);
  }
  d["commands"] = rows;
  return d;
}

// A number by the interpreter's float conversion; false when it is not one.
bool number(nb::handle h, double& out) {
  // Text is refused before the conversion, which also covers a str subclass that defines its own
  // __float__.
  if (PyUnicode_Check(h.ptr())) return false;
  double v = PyFloat_AsDouble(h.ptr());
  // -1.0 is both a valid number and the error mark of PyFloat_AsDouble, so the pending error
  // decides. It is cleared because callers treat false as "skip this" and go on using the
  // interpreter.
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  out = v;
  return true;
}

// The item is held while it converts: its __float__ may change the row.
bool list_number(nb::handle row, Py_ssize_t i, double& out) {
  // The size is read afresh on each call, since converting an earlier item may have shortened the
  // list.
  if (i >= PyList_Size(row.ptr())) return false;
  nb::object item = nb::borrow(PyList_GetItem(row.ptr(), i));
  return number(item, out);
}

// A tuple of exactly n numbers.
bool tuple_of(nb::handle h, Py_ssize_t n, double* out) {
  // An invalid handle counts as a mismatch, so the result of dict_get can be passed in without
  // testing for a missing key. Lists are refused even when their length fits.
  if (!h.is_valid() || !PyTuple_Check(h.ptr()) || PyTuple_Size(h.ptr()) != n) return false;
  // On failure out may already hold the first few numbers, so callers must not use it after a
  // false result.
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!number(PyTuple_GetItem(h.ptr(), i), out[i])) return false;
  return true;
}

// Replays one row through the path's builder methods. The numbers are read before the builder is
// called, so a malformed row is dropped without leaving part of a command behind.
void apply_list_row(Geometry& g, nb::handle row) {
  Py_ssize_t n = PyList_Size(row.ptr());
  // The shortest row is a letter and an end point, four entries.
  if (n < 4) return;
  nb::handle head = PyList_GetItem(row.ptr(), 0);
  if (!PyUnicode_Check(head.ptr())) return;
  const char* letter = PyUnicode_AsUTF8AndSize(head.ptr(), nullptr);
  if (!letter) {  // a lone surrogate: not a command letter
    PyErr_Clear();
    return;
  }
  // strlen counts UTF-8 bytes, so a single non-ASCII character is refused too.
  if (std::strlen(letter) != 1) return;
  double x, y, z;
  if (!list_number(row, 1, x) || !list_number(row, 2, y) || !list_number(row, 3, z)) return;
  double v[6];
  switch (letter[0]) {
    case 'M':
      g.move_to(x, y, z);
      break;
    case 'L':
      g.line_to(x, y, z);
      break;
    case 'A': {
      double i, j;
      // The offset i, j is required in both arc forms; without it the row is skipped.
      if (!list_number(row, 4, i) || !list_number(row, 5, j)) return;
      bool full = true;
      for (int k = 0; k < 4; ++k) full = full && list_number(row, 6 + k, v[k]);
      // Four more numbers complete the 3D form: v[0] is the z of the offset and v[1] to v[3] are
      // the normal.
      if (full) {
        g.arc_to_3d({x, y, z}, {i, j, v[0]}, {v[1], v[2], v[3]});
      } else {
        double cw;
        // In the short form position 6 is a clockwise flag read as a number: 1 or True is
        // clockwise, 0 or False is not. A missing or unreadable flag means clockwise, and the
        // short circuit keeps cw from being read when it was not set.
        bool clockwise = !list_number(row, 6, cw) || cw > 0.5;
        g.arc_to(x, y, i, j, clockwise, z);
      }
      break;
    }
    case 'B': {
      // The letter, the end point and two 3D control points make 1 + 3 + 6 = 10 entries.
      bool full = n >= 10;
      for (int k = 0; full && k < 6; ++k) full = list_number(row, 4 + k, v[k]);
      if (full) {
        // The row stores the end point first, while bezier_to takes it last.
        g.bezier_to({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {x, y, z});
        break;
      }
      // The shorter form has 2D control points: ["B", x, y, z, 1, 2, 3, 4] gives controls (1, 2,
      // 0) and (3, 4, 0). A longer row whose last numbers cannot be read also lands here.
      bool old = n >= 8;
      for (int k = 0; old && k < 4; ++k) old = list_number(row, 4 + k, v[k]);
      if (old) g.bezier_to({v[0], v[1], 0.0}, {v[2], v[3], 0.0}, {x, y, z});
      break;
    }
    default:
      break;
  }
}

// d must be a dict; the callers have tested that with PyDict_Check beforehand.
nb::object dict_get(nb::handle d, const char* key) {
  return nb::borrow(PyDict_GetItemString(d.ptr(), key));  // held; null when missing
}

// Reads the keyed row form, with a type name and coordinates as tuples. Rows that do not fit are
// skipped, as in apply_list_row.
void apply_dict_row(Geometry& g, nb::handle row) {
  nb::object type = dict_get(row, "type");
  if (!type.is_valid() || !PyUnicode_Check(type.ptr())) return;
  double e[3] = {0, 0, 0};
  nb::object end = dict_get(row, "end");
  // The end may be (x, y, z) or (x, y), where (3, 4) becomes (3, 4, 0). It is required for every
  // type, so even a ClosePathCommand without one is skipped.
  if (!tuple_of(end, 3, e)) {
    if (!tuple_of(end, 2, e)) return;
    e[2] = 0.0;
  }
  const char* name = PyUnicode_AsUTF8AndSize(type.ptr(), nullptr);
  if (!name) {
    PyErr_Clear();
    return;
  }
  const std::string t = name;
  if (t == "MoveToCommand") {
    g.move_to(e[0], e[1], e[2]);
  } else if (t == "LineToCommand") {
    g.line_to(e[0], e[1], e[2]);
  } else if (t == "BezierToCommand" || t == "CurveToCommand") {
    double c1[3], c2[3];
    // Both control points must be 3-tuples; there is no 2D fallback as there is for the end point.
    if (tuple_of(dict_get(row, "control1"), 3, c1) && tuple_of(dict_get(row, "control2"), 3, c2))
      g.bezier_to({c1[0], c1[1], c1[2]}, {c2[0], c2[1], c2[2]}, {e[0], e[1], e[2]});
  } else if (t == "ClosePathCommand") {
    // The closing line is left to the path's own state; the end read above serves only as a check.
    g.close_path();
  } else if (t == "ArcToCommand") {
    double off[2];
    // Either key is accepted, center first, and both are handed to arc_to as the offset i, j. A
    // value under center is therefore not treated as an absolute position.
    if (!tuple_of(dict_get(row, "center"), 2, off) && !tuple_of(dict_get(row, "center_offset"), 2, off)) return;
    nb::object cw = dict_get(row, "clockwise");
    // The direction must be a real bool here. A missing flag drops the row, whereas the short list
    // form takes it as clockwise.
    if (!cw.is_valid() || !PyBool_Check(cw.ptr())) return;
    g.arc_to(e[0], e[1], off[0], off[1], cw.ptr() == Py_True, e[2]);
  }
}

// Looks a top-level key up; errors other than a missing key are passed on.
nb::object lookup(nb::handle data, const char* key) {
  // PyObject_GetItem goes through the object's own subscription, so a dict subclass with
  // __missing__, such as defaultdict, supplies its value.
  PyObject* v = PyObject_GetItem(data.ptr(), nb::str(key).ptr());
  if (!v) {
    if (PyErr_ExceptionMatches(PyExc_KeyError)) {
      PyErr_Clear();
      // An invalid object stands for "no such key"; callers test is_valid() before use.
      return nb::object();
    }
    throw nb::python_error();
  }
  return nb::steal(v);
}

// Only a non-dict argument is refused by type. Absent keys and values of the wrong type leave the
// defaults of a new Geometry in place. The two fields are set before the rows are replayed, so the
// builders work on top of them.
Geometry from_dict(nb::handle data) {
  if (!PyDict_Check(data.ptr())) {
    std::string name = type_name_str(data);
    std::string msg = data.is_none() ? "argument 'data': 'None' is not an instance of 'dict'"
                                     : "argument 'data': '" + name + "' object is not an instance of 'dict'";
    throw nb::type_error(msg.c_str());
  }
  Geometry g;
  if (nb::object lm = lookup(data, "last_move_to"); lm.is_valid()) {
    // A string is a sequence too, so it is excluded by name before the sequence test.
    if (!PyUnicode_Check(lm.ptr()) && PySequence_Check(lm.ptr())) {
      try {
        auto items = nb::borrow<nb::sequence>(lm);
        std::vector<double> vals;
        for (nb::handle item : items) vals.push_back(to_float(item));
        // Assigned only after the items have converted, so a Python error half way leaves the
        // default point. Entries past the third are ignored.
        if (vals.size() >= 3) g.last_move_to = {vals[0], vals[1], vals[2]};
      } catch (nb::python_error&) {
      }
    }
  }
  if (nb::object us = lookup(data, "uniform_scalable"); us.is_valid() && PyBool_Check(us.ptr()))
    g.uniform_scalable = us.ptr() == Py_True;
  if (nb::object cmds = lookup(data, "commands"); cmds.is_valid() && PyList_Check(cmds.ptr())) {
    // Each row is held while it is read: a number's __float__ may change the list.
    iterate_items(cmds, [&](nb::handle row) {
      // Both row forms may be mixed in one list; an entry that is neither a list nor a dict is
      // passed over.
      if (PyList_Check(row.ptr())) apply_list_row(g, row);
      else if (PyDict_Check(row.ptr())) apply_dict_row(g, row);
    });
  }
  return g;
}

nb::tuple point(const Point3& p) { return to_py(p); }

// last_move_to's form: a tuple of exactly three numbers.
Point3 exact_point3(nb::handle h) {
  // Gives two different errors: one for a value that is not a tuple, another for a tuple with the
  // wrong length or a non-number in it.
  double v[3];
  if (!tuple_of(h, 3, v)) {
    if (!PyTuple_Check(h.ptr())) raise_type_error(not_instance_message(h, "tuple"));
    raise_type_error("expected a tuple of three floats");
  }
  return {v[0], v[1], v[2]};
}

// The pickled state (dict form, last_move_to, flag), checked whole before
// anything is built: a state from elsewhere must not crash the process.
Geometry state_geometry(nb::handle state) {
  if (!PyTuple_Check(state.ptr())) raise_type_error(not_instance_message(state, "tuple"));
  const Py_ssize_t n = PyTuple_Size(state.ptr());
  if (n != 3) {
    PyErr_Format(PyExc_ValueError, "expected tuple of length 3, but got tuple of length %zd", n);
    throw nb::python_error();
  }
  nb::handle data = PyTuple_GetItem(state.ptr(), 0);
  if (!PyDict_Check(data.ptr())) raise_type_error(not_instance_message(data, "dict"));
  // from_dict would quietly accept a dict without these keys, so their presence is enforced here.
  for (const char* key : {"last_move_to", "uniform_scalable", "commands"}) {
    if (!dict_get(data, key).is_valid()) {
      // A null result can come with an error already pending; that one is passed on and not
      // replaced by the missing-key message.
      if (PyErr_Occurred()) throw nb::python_error();
      PyErr_Format(PyExc_ValueError, "Geometry state has no key '%s'", key);
      throw nb::python_error();
    }
  }
  // The point and the flag are converted before from_dict runs, so a bad value in either stops the
  // work before a path is built.
  const Point3 last = exact_point3(PyTuple_GetItem(state.ptr(), 1));
  const bool flag = to_strict_bool(PyTuple_GetItem(state.ptr(), 2));
  Geometry g = from_dict(data);
  // Both fields must be set after from_dict: replaying the rows runs the builders, which work on
  // the same Geometry, and the saved values have to win.
  g.last_move_to = last;
  g.uniform_scalable = flag;
  return g;
}

// Called on a new object (pickle) or an existing one (a direct call).
void set_state(nb::handle self, nb::handle state) {
  // self is taken as a plain handle because unpickling passes an object whose C++ part is not
  // constructed yet. The type test must come before inst_ptr, which reads the storage as a
  // Geometry.
  if (!nb::isinstance<Geometry>(self)) raise_type_error(not_instance_message(self, "Geometry"));
  // The new path is finished before self is touched, so a rejected state leaves an existing object
  // as it was.
  Geometry g = state_geometry(state);
  if (nb::inst_ready(self)) {
    *nb::inst_ptr<Geometry>(self) = std::move(g);
  } else {
    // No Geometry lives in this storage yet, so it is constructed in place and not assigned to.
    new (nb::inst_ptr<Geometry>(self)) Geometry(std::move(g));
    // Marking the instance ready tells nanobind that a live C++ object is there, to be accepted by
    // methods and destroyed with the Python object. It must follow the construction.
    nb::inst_mark_ready(self);
  }
}

}  // namespace

// Most methods here are small lambdas over the C++ path, and to_dict, from_dict and set_state
// carry the stored forms. The class must be registered before bind_geometry_methods adds to it at
// the end.
void bind_geometry_class(Module& geo) {
  nb::class_<Geometry> cls(geo, "Geometry",
                           "A sequence of geometric commands (Move, Line, Arc, Bezier).\n\n"
                           "The primary building block for vector geometry: built procedurally, parsed from\n"
                           "SVG or converted from an Ops sequence.");
  added_class(geo, "Geometry");
  cls.def(nb::init<>(), nb::sig("def __init__(self) -> None"));
  // The builders return the path they were called on, by reference and without a copy, so that
  // chained calls keep extending the same object.
  def_named(cls, "move_to", [](Geometry& g, double x, double y, double z) -> Geometry& { return g.move_to(x, y, z); },
          nb::arg("x"), nb::arg("y"), nb::arg("z") = 0.0, nb::rv_policy::reference,
          nb::sig("def move_to(self, x, y, z=0.0)"),
          "Start a new subpath at (x, y, z).\n\n:returns: self\n:complexity: O(1)");
  def_named(cls, "line_to", [](Geometry& g, double x, double y, double z) -> Geometry& { return g.line_to(x, y, z); },
          nb::arg("x"), nb::arg("y"), nb::arg("z") = 0.0, nb::rv_policy::reference,
          nb::sig("def line_to(self, x, y, z=0.0)"),
          "Append a straight line to (x, y, z).\n\n:returns: self\n:complexity: O(1)");
  def_named(cls, "arc_to",
          [](Geometry& g, double x, double y, double i, double j, bool cw, double z) -> Geometry& {
            return g.arc_to(x, y, i, j, cw, z);
          },
          nb::arg("x"), nb::arg("y"), nb::arg("i") = 0.0, nb::arg("j") = 0.0, nb::arg("clockwise") = true,
          nb::arg("z") = 0.0, nb::rv_policy::reference,
          nb::sig("def arc_to(self, x, y, i=0.0, j=0.0, clockwise=True, z=0.0)"),
          "Append a circular arc to (x, y, z) around the centre offset (i, j) from the current point.\n\n"
          ":returns: self\n:complexity: O(1)");
  // The z values are keyword-only, so six positional numbers describe the flat case. The lambda
  // regroups them into points and moves the end point from first place to last.
  def_named(cls, "bezier_to",
          [](Geometry& g, double x, double y, double c1x, double c1y, double c2x, double c2y, double c1z,
             double c2z, double z) -> Geometry& { return g.bezier_to({c1x, c1y, c1z}, {c2x, c2y, c2z}, {x, y, z}); },
          nb::arg("x"), nb::arg("y"), nb::arg("c1x"), nb::arg("c1y"), nb::arg("c2x"), nb::arg("c2y"), nb::kw_only(),
          nb::arg("c1z") = 0.0, nb::arg("c2z") = 0.0, nb::arg("z") = 0.0, nb::rv_policy::reference,
          nb::sig("def bezier_to(self, x, y, c1x, c1y, c2x, c2y, *, c1z=0.0, c2z=0.0, z=0.0)"),
          "Append a cubic Bezier curve to (x, y, z) with control points c1 and c2.\n\n"
          ":returns: self\n:complexity: O(1)");
  def_named(cls, "close_path", [](Geometry& g) -> Geometry& { return g.close_path(); }, nb::rv_policy::reference,
          nb::sig("def close_path(self)"),
          "Append a line back to the start of the current subpath.\n\n:returns: self\n:complexity: O(1)");
  def_named(cls, "clear",
          [](Geometry& g) -> Geometry& {
            g.commands.clear();
            // With the commands gone no arc is left, so the flag returns to its starting value.
            g.uniform_scalable = true;
            return g;
          },
          nb::rv_policy::reference, nb::sig("def clear(self)"),
          "Remove all commands; last_move_to is kept.\n\n:returns: self\n:complexity: O(1)");
  def_named(cls, "extend",
          [](Geometry& g, const Geometry& other) -> Geometry& {
            // Inserting a vector's own range into itself is not allowed, since growth may move the
            // elements being read; the copy makes g.extend(g) work.
            std::vector<Command> copy = other.commands;  // other may be g itself
            g.commands.insert(g.commands.end(), copy.begin(), copy.end());
            // The joined path keeps the flag only if both parts had it.
            g.uniform_scalable = g.uniform_scalable && other.uniform_scalable;
            return g;
          },
          nb::arg("other"), nb::rv_policy::reference, nb::sig("def extend(self, other)"),
          "Append copies of all commands of another Geometry.\n\n:param other: the path to append\n"
          ":returns: self\n:complexity: O(n) in the commands of other");
  def_named(cls, "copy", [](const Geometry& g) { return g; }, nb::sig("def copy(self)"),
          "An independent copy.\n\n:returns: a new Geometry\n:complexity: O(n)");
  cls.def_static(
          "from_points",
          [](nb::handle points, bool close) {
            const std::vector<Point3> pts = to_flex_point_seq(points);
            // Closing is switched off in the C++ call and done below, so the three-point limit is
            // applied here. Two points with close=True give just a move and a line.
            Geometry g = Geometry::from_points(pts, false);
            if (close && pts.size() >= 3) g.close_path();
            return g;
          },
          nb::arg("points").none(), nb::arg("close") = true, nb::sig("def from_points(points, close=True)"),
          "Build a path through the points: a move to the first, lines to the rest.\n\n"
          ":param points: iterable of (x, y) or (x, y, z) tuples\n"
          ":param close: close the path back to the first point (three points or more)\n"
          ":returns: a new Geometry\n:raises ValueError: when a point is not a 2- or 3-tuple of floats\n"
          ":complexity: O(n)");
  cls.def_static("from_dict", &from_dict, nb::arg("data"), nb::sig("def from_dict(data)"),
                  "Rebuild a path from its dict form; malformed rows are skipped.\n\n"
                  ":param data: the dict form\n:returns: a new Geometry\n"
                  ":raises TypeError: when data is not a dict\n:complexity: O(n)");
  def_named(cls, "to_dict", &to_dict, nb::sig("def to_dict(self)"),
           "The dict form: last_move_to, uniform_scalable and one row per command.\n\n"
           ":returns: dict\n:complexity: O(n)");
  cls.def("__len__", [](const Geometry& g) { return g.size(); });
  def_named(cls, "is_empty", [](const Geometry& g) { return g.empty(); }, nb::sig("def is_empty(self)"),
          "True when the path has no commands.\n\n:returns: bool\n:complexity: O(1)");
  // The empty test comes first because back() on an empty vector is undefined.
  def_named(cls, "get_last_point",
          [](const Geometry& g) { return point(g.empty() ? Point3{} : g.commands.back().end); },
          nb::sig("def get_last_point(self)"),
          "The end point of the last command, (0.0, 0.0, 0.0) for an empty path.\n\n"
          ":returns: (x, y, z)\n:complexity: O(1)");
  // The setter goes through exact_point3, so a list or a 2-tuple is refused with a TypeError.
  def_property(
      cls, "last_move_to", [](const Geometry& g) { return point(g.last_move_to); },
      [](Geometry& g, nb::handle value) { g.last_move_to = arg("value", exact_point3, value); },
      "Start point of the current subpath.");
  def_property(
      cls, "uniform_scalable", [](const Geometry& g) { return g.uniform_scalable; },
      [](Geometry& g, bool value) { g.uniform_scalable = value; },
      "True while no arc has been added since the path was made or made scalable.");
  cls.def_prop_ro("data", &typed_list, "The typed command objects, in order.");
  def_named(cls, "iter_commands", &typed_list, nb::sig("def iter_commands(self)"),
           "The typed command objects, in order.\n\n:returns: list\n:complexity: O(n)");
  def_named(cls, "iter_typed_commands", &typed_list, nb::sig("def iter_typed_commands(self)"),
           "The typed command objects, in order.\n\n:returns: list\n:complexity: O(n)");
  def_named(cls, "get_command_at",
          [](const Geometry& g, std::int64_t index) -> nb::object {
            // The index is signed so that -1 arrives as a number and gives None. The sign is
            // tested before the unsigned comparison with the size.
            if (index < 0 || static_cast<std::uint64_t>(index) >= g.size()) return nb::none();
            return typed(g.commands[static_cast<std::size_t>(index)]);
          },
          nb::arg("index"), nb::sig("def get_command_at(self, index)"),
          "The typed command at index, None when out of range.\n\n:param index: command index (no negative "
          "indexing)\n:returns: Move, Line, Arc, Bezier or None\n:complexity: O(1)");
  def_named(cls, "get_typed_command_at",
          [](const Geometry& g, std::int64_t index) -> nb::object {
            // Same rule as in get_command_at; keep the two in step.
            if (index < 0 || static_cast<std::uint64_t>(index) >= g.size()) return nb::none();
            return typed(g.commands[static_cast<std::size_t>(index)]);
          },
          nb::arg("index"), nb::sig("def get_typed_command_at(self, index)"),
          "The typed command at index, None when out of range.\n\n:param index: command index\n"
          ":returns: Move, Line, Arc, Bezier or None\n:complexity: O(1)")
      // Pickling and copies rebuild through the dict form; the state also
      // carries last_move_to and the flag, which replaying the rows through
      // the builders would otherwise lose.
;
  cls.def("__getstate__",
          [](const Geometry& g) { return nb::make_tuple(to_dict(g), point(g.last_move_to), g.uniform_scalable); });
  cls.def("__setstate__", &set_state, nb::arg("state").none());
  cls.def("__hash__",
           [](const Geometry& g) {
             auto h = static_cast<std::int64_t>(geo::geometry_hash(g.commands));
             // Python reserves the hash value -1 for errors, so it is mapped to -2. The hash is
             // computed from the commands, so adding some to a path already used as a dict key may
             // make it impossible to find.
             return h == -1 ? std::int64_t{-2} : h;
           });
  cls.def("__repr__",
           [](const Geometry& g) {
             // Closed means at least two commands, a move first, and a last end point that meets
             // that first move. The size test runs first and keeps front() and back() off an empty
             // vector. Later subpaths are not looked at separately.
             bool closed = g.size() >= 2 && g.commands.front().is_move() &&
                           [&] {
                             Point3 d = g.commands.front().end - g.commands.back().end;
                             // Compares the squared distance, so the limit is 1e-6 in length: a
                             // gap of 5e-7 gives 2.5e-13 and counts as closed, a gap of 2e-6 gives
                             // 4e-12 and does not.
                             return geo::dot(d, d) < 1e-12;
                           }();
             return "<Geometry commands=" + std::to_string(g.size()) + " closed=" + (closed ? "true" : "false") +
                    ">";
           });
  cls.def("__eq__",
           [](const Geometry& g, nb::handle other) -> nb::object {
             // NotImplemented lets Python try the other operand and then fall back to identity, so
             // comparing with a foreign type gives False and no error. The ready test keeps an
             // instance without a constructed Geometry from being read.
             if (!nb::isinstance<Geometry>(other) || !nb::inst_ready(other)) return nb::borrow(Py_NotImplemented);
             return nb::bool_(g == ready_cast<const Geometry>(other));
           });
  cls.def("__ne__", [](nb::handle self, nb::handle other) -> bool {
        // RichCompare, not RichCompareBool: no identity shortcut, so a path
        // holding NaN is unequal to itself both ways.
        PyObject* eq = PyObject_RichCompare(self.ptr(), other.ptr(), Py_EQ);
        if (!eq) throw nb::python_error();
        int r = PyObject_IsTrue(eq);
        // Released before the result is examined, so the reference is dropped on the error path as
        // well.
        Py_DECREF(eq);
        if (r < 0) throw nb::python_error();
        return r == 0;
      });
  bind_geometry_methods(cls);
}

// These classes have read-only properties and no constructor, so Python code receives them from a
// Geometry and cannot create them itself. add_geo_classes looks the four names up afterwards to
// set __module__, so a renamed class must be renamed there too.
void bind_command_classes(Module& geo) {
  auto p = [](const Point3& v) { return point(v); };
  nb::class_<MoveCmd>(geo, "Move", "A rapid-move command with an endpoint but no cutting.")
      .def_prop_ro("end", [p](const MoveCmd& c) { return p(c.end); });
  added_class(geo, "Move");
  nb::class_<LineCmd>(geo, "Line", "A straight-line cutting command.")
      .def_prop_ro("end", [p](const LineCmd& c) { return p(c.end); });
  added_class(geo, "Line");
  // clockwise is derived from the normal and not stored: (0, 0, -1) gives True and (0, 0, 1) gives
  // False. A normal with z equal to 0 also gives False.
  nb::class_<ArcCmd>(geo, "Arc", "A circular-arc cutting command.")
      .def_prop_ro("end", [p](const ArcCmd& c) { return p(c.end); })
      .def_prop_ro("center_offset", [p](const ArcCmd& c) { return p(c.center_offset); })
      .def_prop_ro("normal", [p](const ArcCmd& c) { return p(c.normal); })
      .def_prop_ro("clockwise", [](const ArcCmd& c) { return c.normal.z < 0.0; });
  added_class(geo, "Arc");
  nb::class_<BezierCmd>(geo, "Bezier", "A cubic-Bezier curve cutting command.")
      .def_prop_ro("end", [p](const BezierCmd& c) { return p(c.end); })
      .def_prop_ro("control1", [p](const BezierCmd& c) { return p(c.control1); })
      .def_prop_ro("control2", [p](const BezierCmd& c) { return p(c.control2); });
  added_class(geo, "Bezier");
}

}  // namespace tolvik::py
