// Conversion methods of the Python class Ops: Geometry, polylines, rotary
// previews, and the dict and numpy-array forms.
#include <nanobind/stl/optional.h>

#include <optional>
#include <vector>

#include "geo/geometry.hpp"
#include "ops/container/visual.hpp"
#include "ops/convert/geometry.hpp"
#include "ops/convert/polyline.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/named.hpp"
#include "python/ops/convert/arrays.hpp"
#include "python/ops/convert/dict.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/ops_class.hpp"

namespace tolvik::py {

namespace {

using ops::container::Ops;

// Adds a class method: the function takes the class as its first argument.
template <class... Extra>
void def_classmethod(nb::class_<Ops>& cls, const char* name, nb::object (*fn)(nb::handle, nb::handle),
                     const Extra&... extra) {
  // def_static first stores a plain function under the name. That entry is then read from the
  // class __dict__, which gives the stored object itself and not the result of an attribute
  // lookup, and is wrapped in Python's classmethod and set under the same name. From then on
  // Python puts the class in front of the caller's arguments, which is why fn takes two handles
  // and the callers declare a "cls" argument first.
  cls.def_static(name, fn, extra...);
  nb::object f = nb::borrow(cls.attr("__dict__")[name]);
  nb::setattr(cls, name, nb::module_::import_("builtins").attr("classmethod")(f));
}

// Accepts dict subclasses as well, since PyDict_Check does. It returns the handle it was given
// without taking a reference, so the result is valid only as long as the caller's argument is
// alive.
nb::handle require_dict(nb::handle obj) {
  if (!PyDict_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "dict"));
  return obj;
}

std::vector<geo::Point3> polyline_points(nb::handle obj) {
  // A str has to be refused before the sequence test, because it passes PySequence_Check and would
  // then be walked character by character.
  if (PyUnicode_Check(obj.ptr())) raise_type_error("a str cannot be taken as a sequence of points");
  // Lists and tuples pass; sets and generators do not, although they can be iterated. An empty
  // sequence passes too and gives an empty vector.
  if (!PySequence_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "Sequence"));
  std::vector<geo::Point3> out;
  // The iterator yields handles, so each item is turned into a C++ point at once and no handle is
  // kept past its turn of the loop.
  for (nb::handle item : nb::borrow<nb::object>(obj)) out.push_back(to_tuple_point3d(item));
  return out;
}

// Takes only True and False: 0, 1 and other truthy values are refused. Python's bool cannot be
// subclassed, so after the check a comparison with Py_True settles the value.
bool strict_bool(nb::handle obj) {
  if (!PyBool_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "bool"));
  return obj.ptr() == Py_True;
}

// None becomes a null pointer, meaning no state. Otherwise the pointer leads into the State held
// by the Python object, so it must not be kept beyond the call whose argument holds that object.
const ops::State* optional_state(nb::handle obj) {
  if (obj.is_none()) return nullptr;
  return &bound_instance<const ops::State>(obj, "State");
}

// The first handle is the class supplied by classmethod. It is unused: the result's type comes
// from nb::cast, so calling this through a subclass does not create an instance of that subclass.
nb::object from_geometry(nb::handle, nb::handle geometry) {
  // The lambda spells out its reference return type because a deduced one would drop the reference
  // and copy the Geometry.
  const geo::Geometry& g = arg(
      "geometry",
      [](nb::handle o) -> const geo::Geometry& {
        return bound_instance<const geo::Geometry>(o, "Geometry");
      },
      geometry);
  return nb::cast(ops::convert::from_geometry(g));
}

// Only the outer dict is checked here; its keys and values are left to ops_from_dict. The class
// handle is ignored, as in from_geometry.
nb::object from_dict(nb::handle, nb::handle data) {
  nb::handle d = arg("data", require_dict, data);
  return nb::cast(ops_dict::ops_from_dict(d));
}

nb::object from_numpy_arrays(nb::handle, nb::handle arrays) {
  nb::handle d = arg("arrays", require_dict, arrays);
  return nb::cast(ops_arrays::ops_from_numpy_arrays(d));
}

}  // namespace

void bind_ops_conversion_methods(nb::class_<Ops>& cls) {
  cls.def(
      "to_geometry", [](const Ops& self) { return ops::convert::to_geometry(self); },
      nb::sig("def to_geometry(self)"),
      "Convert this Ops sequence back into a Geometry.\n\n"
      "Moves, lines, arcs and cubic Beziers are kept; quadratic Beziers, scan lines,\n"
      "state commands and markers are dropped, as are extra-axis values and states.\n\n"
      ":returns: A new Geometry.\n"
      ":complexity: O(n) in the number of commands.");
  def_classmethod(cls, "from_geometry", &from_geometry, nb::arg("cls"), nb::arg("geometry").none(),
                  nb::sig("def from_geometry(cls, geometry)"),
                  "Create an Ops sequence from a Geometry.\n\n"
                  ":param geometry: The Geometry to convert.\n"
                  ":returns: A new Ops holding the geometry's moves, lines, arcs and Beziers.\n"
                  ":raises TypeError: If geometry is not a Geometry.\n"
                  ":complexity: O(n) in the number of commands.");
  // A static method and not a classmethod, so the lambda receives no class and its first argument
  // is the points.
  cls.def_static(
      "from_polyline",
      [](nb::handle points, nb::handle move_first, nb::handle state) {
        // The arguments are converted in signature order, and the points are copied into a vector.
        // The state stays a pointer into the caller's object, which the running call keeps alive
        // until from_polyline returns.
        std::vector<geo::Point3> pts = arg("points", polyline_points, points);
        bool first = arg("move_first", strict_bool, move_first);
        const ops::State* s = arg("state", optional_state, state);
        return ops::convert::from_polyline(pts, first, s);
      },
      nb::arg("points").none(), nb::arg("move_first").none() = true, nb::arg("state").none() = nb::none(),
      nb::sig("def from_polyline(points, move_first=True, state=None)"),
      "Build an Ops sequence from a 3-D polyline.\n\n"
      "With move_first true the first point becomes a MoveTo and the later ones\n"
      "LineTo; with it false every point becomes a LineTo, for appending a polyline\n"
      "to a cut in progress. A given state's commands are applied before the points.\n\n"
      ":param points: A sequence of (x, y, z) tuples.\n"
      ":param move_first: Whether the first point is a MoveTo.\n"
      ":param state: A State whose commands come first, or None.\n"
      ":returns: A new Ops.\n"
      ":raises TypeError: If an argument has the wrong type.\n"
      ":complexity: O(n) in the number of points.");
  cls.def(
      "scanline_bbox",
      [](const Ops& self) {
        ops_class::SharedBorrow b(&self);  // held while the lock is released
        // Declared outside the inner scope so that the result outlives it. The lock is taken again
        // when that scope closes, and only then may the Python tuple or None be built.
        std::optional<std::array<double, 4>> box;
        {
          nb::gil_scoped_release release;
          box = ops::container::scanline_bbox(self);
        }
        // Both returns are wrapped in nb::object because a lambda needs a single return type, and
        // nb::none and nb::tuple are different types.
        if (!box) return nb::object(nb::none());
        return nb::object(nb::make_tuple((*box)[0], (*box)[1], (*box)[2], (*box)[3]));
      },
      nb::sig("def scanline_bbox(self)"),
      "Compute the 2D bounding box of all ScanLine commands.\n\n"
      "Coordinates are visual: a rotary extra-axis value (A, B, C, U, then Y) replaces\n"
      "the Y of a command. A scan line spans from the previous MoveTo or ScanLine.\n\n"
      ":returns: None when there is no ScanLine, else (min_x, min_y, width, height).\n"
      ":complexity: O(n) in the number of commands.");
  cls.def(
      "bake_visual_positions",
      [](const Ops& self) {
        ops_class::SharedBorrow b(&self);  // held while the lock is released
        // Created empty and assigned inside the scope, so that only C++ work happens while the
        // lock is released. The Python object is made by new_ops after the lock is back, and the
        // move hands the commands over.
        Ops out;
        {
          nb::gil_scoped_release release;
          out = ops::container::bake_visual_positions(self);
        }
        return ops_class::new_ops(std::move(out));
      },
      nb::sig("def bake_visual_positions(self)"),
      "Bake visual positions into a new Ops.\n\n"
      "Every moving command whose extra axes hold a rotary value (A, B, C, U, then Y)\n"
      "gets that value as its Y; extra axes and states are kept.\n\n"
      ":returns: A new Ops; this one is unchanged.\n"
      ":complexity: O(n) in the number of commands.");
  cls.def(
      "to_dict", [](const Ops& self) { return ops_dict::ops_to_dict(self); }, nb::sig("def to_dict(self)"),
      "Convert this Ops sequence into a JSON-ready dict.\n\n"
      ":returns: A dict with \"commands\" (one dict per command) and \"last_move_to\".\n"
      ":complexity: O(n) in the number of commands.");
  def_classmethod(cls, "from_dict", &from_dict, nb::arg("cls"), nb::arg("data").none(),
                  nb::sig("def from_dict(cls, data)"),
                  "Create an Ops sequence from its dict form.\n\n"
                  ":param data: A dict as written by to_dict.\n"
                  ":returns: A new Ops.\n"
                  ":raises KeyError: If a required key is missing.\n"
                  ":raises ValueError: If a value names no known type, mode or axis.\n"
                  ":raises TypeError: If a value has the wrong type.\n"
                  ":complexity: O(n) in the number of commands.");
  cls.def(
      "to_numpy_arrays", [](const Ops& self) { return ops_arrays::ops_to_numpy_arrays(self); },
      nb::sig("def to_numpy_arrays(self)"),
      "Convert this Ops sequence into a dict of numpy arrays.\n\n"
      "Motion rows are stored in single precision; state commands and markers travel\n"
      "as JSON bytes.\n\n"
      ":returns: A dict of numpy arrays.\n"
      ":complexity: O(n) in the number of commands.");
  // Shares require_dict with from_dict, so an argument that is not a dict is refused before any
  // array is looked up.
  def_classmethod(cls, "from_numpy_arrays", &from_numpy_arrays, nb::arg("cls"), nb::arg("arrays").none(),
                  nb::sig("def from_numpy_arrays(cls, arrays)"),
                  "Create an Ops sequence from its numpy-array form.\n\n"
                  ":param arrays: A dict as written by to_numpy_arrays.\n"
                  ":returns: A new Ops.\n"
                  ":raises KeyError: If a required array is missing.\n"
                  ":raises ValueError: If a type code names no command type.\n"
                  ":complexity: O(n) in the number of commands.");
}

}  // namespace tolvik::py
