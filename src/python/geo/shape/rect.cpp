// tolvik.geo.shape.rect: axis-aligned rectangle tests.
#include "geo/shape/rect.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <cmath>
#include <limits>
#include <string>

#include "geo/geometry.hpp"

#include "python/bind/convert.hpp"
#include "python/bind/named.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace rc = geo::shape::rect;

namespace {

// Exposes axis-aligned rectangle tests and the union of geometry bounds to Python as
// tolvik.geo.shape.rect. The three tests convert their tuples with pt and to_rect under arg() and
// leave the decision to the core. get_combined_rect instead walks an iterable of Geometry objects
// and folds their rectangles together in its own body. Both paths report wrong types through
// type_error, which never returns, and rectangles keep the order x_min, y_min, x_max, y_max
// throughout.
[[noreturn]] void type_error(const std::string& msg) {
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw nb::python_error();
}

geo::Point pt(nb::handle h) {
  auto [x, y] = to_pair(h);
  return {x, y};
}

geo::Rect to_rect(nb::handle h) {
  // Lists are refused, while tuple subclasses such as named tuples pass. The check must come
  // before PyTuple_Size, which is meant for tuples only.
  if (!PyTuple_Check(h.ptr()))
    type_error("'" + std::string(nb::type_name(h.type()).c_str()) + "' object is not an instance of 'tuple'");
  if (PyTuple_Size(h.ptr()) != 4) type_error("expected a tuple of 4 floats");
  // PyTuple_GetItem lends its reference, so nothing is released here, and the length check rules
  // out a null. Braced initialisers run from left to right, so the first bad component is the one
  // reported.
  return {to_float(PyTuple_GetItem(h.ptr(), 0)), to_float(PyTuple_GetItem(h.ptr(), 1)),
          to_float(PyTuple_GetItem(h.ptr(), 2)), to_float(PyTuple_GetItem(h.ptr(), 3))};
}

}  // namespace

void register_geo_shape_rect(Module& shape) {
  Module m = new_module("rect",
                        "Rectangle intersection and containment tests.\n\n"
                        "Whether two axis-aligned rectangles intersect, whether one fully contains\n"
                        "another, and the union bounding rectangle of several geometries.");
  using nb::arg;

  def(m, "is_point_inside_rect",
      [](nb::handle point, nb::handle rect) {
        // In this function plain arg means nb::arg, through the using-declaration above, so the
        // converting helper has to be written as py::arg.
        return rc::is_point_inside_rect(py::arg("point", pt, point), py::arg("rect", to_rect, rect));
      },
      arg("point"), arg("rect"), nb::sig("def is_point_inside_rect(point, rect)"),
      "Whether the point lies in the closed rectangle.\n\n:param point: (x, y)\n"
      ":param rect: (x_min, y_min, x_max, y_max)\n:returns: bool\n:complexity: O(1)");

  def(m, "does_rect_contain_rect",
      [](nb::handle outer, nb::handle inner) {
        return rc::does_rect_contain_rect(py::arg("outer", to_rect, outer), py::arg("inner", to_rect, inner));
      },
      arg("outer"), arg("inner"), nb::sig("def does_rect_contain_rect(outer, inner)"),
      "Whether inner lies wholly in outer (a rectangle contains itself).\n\n"
      ":param outer: (x_min, y_min, x_max, y_max)\n:param inner: (x_min, y_min, x_max, y_max)\n"
      ":returns: bool\n:complexity: O(1)");

  def(m, "do_rects_intersect",
      [](nb::handle r1, nb::handle r2) {
        return rc::do_rects_intersect(py::arg("r1", to_rect, r1), py::arg("r2", to_rect, r2));
      },
      arg("r1"), arg("r2"), nb::sig("def do_rects_intersect(r1, r2)"),
      "Whether the closed rectangles share a point (a shared edge or corner counts).\n\n"
      ":param r1: (x_min, y_min, x_max, y_max)\n:param r2: (x_min, y_min, x_max, y_max)\n"
      ":returns: bool\n:complexity: O(1)");

  def(m, "get_combined_rect",
      [](nb::handle geometries) {
        PyObject* it = PyObject_GetIter(geometries.ptr());
        if (!it) throw nb::python_error();
        nb::object iter = nb::steal(it);
        constexpr double inf = std::numeric_limits<double>::infinity();
        // The union starts inside out, so the first rectangle replaces all four bounds. (1, 2, 3,
        // 4) followed by (0, 5, 2, 6) gives (0, 2, 3, 6).
        geo::Rect u{inf, inf, -inf, -inf};
        while (PyObject* raw = PyIter_Next(it)) {
          nb::object item = nb::steal(raw);
          if (!nb::isinstance<geo::Geometry>(item)) {
            std::string name = type_name_str(item);
            type_error("Expected Geometry object: '" + name + "' object is not an instance of 'Geometry'");
          }
          geo::Rect r = geo::geometry_rect(bound_instance<const geo::Geometry>(item, "Geometry"));
          // fmin/fmax: a component that is not a number leaves the union as it is.
          u = {std::fmin(u.x_min, r.x_min), std::fmin(u.y_min, r.y_min), std::fmax(u.x_max, r.x_max),
               std::fmax(u.y_max, r.y_max)};
        }
        // The loop also ends when the iterator raises; the error must be passed on here, or a
        // partial union would be returned.
        if (PyErr_Occurred()) throw nb::python_error();
        // An empty iterable leaves x_min at its starting infinity. The value-initialised Rect then
        // takes the place of bounds that would otherwise reach Python as (inf, inf, -inf, -inf).
        if (std::isinf(u.x_min)) u = {};
        return to_py(u);
      },
      arg("geometries"), nb::sig("def get_combined_rect(geometries)"),
      "The bounding rectangle of all geometries.\n\n:param geometries: iterable of Geometry\n"
      ":returns: (x_min, y_min, x_max, y_max); (0.0, 0.0, 0.0, 0.0) for none\n"
      ":raises TypeError: when an item is not a Geometry\n:complexity: O(total commands)");

  add_submodule(shape, m);
  enter_sys_modules("tolvik.geo.shape.rect", m);
}

}  // namespace tolvik::py
