// tolvik.geo.shape.polyline: open 2D polylines.
#include "geo/shape/polyline.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/vector.h>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace core_polyline = geo::shape::polyline;

namespace {

// Exposes the core's open 2D polyline functions to Python as tolvik.geo.shape.polyline. Bounds,
// resampling and junction splitting read their path with to_point2d_seq, while the closest-point
// and trimming functions use to_tuple_path. The latter tries a float array first and otherwise
// converts item by item, with the same pair_point that reads single points. These conversions run
// under arg() in the lambda body, before the core call.
geo::Point pair_point(nb::handle obj) {
  auto [x, y] = to_pair(obj);
  return {x, y};
}

// A sequence of pairs or 2-element lists (3-tuples refused), or a float array.
geo::Polyline to_tuple_path(nb::handle obj) {
  // A str is itself iterable, so without this test it would be walked character by character and
  // fail on its first letter instead of as a whole.
  if (PyUnicode_Check(obj.ptr())) {
    PyErr_SetString(PyExc_TypeError, "a str cannot be taken as a sequence of points");
    throw nb::python_error();
  }
  geo::Polyline out;
  // On true, out is complete and the loop is skipped. On false, the loop below appends to the same
  // out, so it relies on point_array having left it empty.
  if (point_array(obj, out)) return out;
  PyObject* it = PyObject_GetIter(obj.ptr());
  if (!it) throw nb::python_error();
  nb::object iter = nb::steal(it);
  while (PyObject* raw = PyIter_Next(it)) {
    nb::object item = nb::steal(raw);
    out.push_back(ring_point(item, pair_point));
  }
  // A null from PyIter_Next may mean the end or an exception; without this check a failing
  // iterator would yield a shortened path.
  if (PyErr_Occurred()) throw nb::python_error();
  return out;
}

}  // namespace

void register_geo_shape_polyline(Module& shape) {
  Module m = new_module("polyline");
  def(
      m, "get_polyline_bounds",
      [](nb::handle polyline) {
        return to_py(core_polyline::get_polyline_bounds(arg("polyline", to_point2d_seq, polyline)));
      },
      nb::arg("polyline"), nb::sig("def get_polyline_bounds(polyline)"));
  def(
      m, "get_polyline_closest_point",
      [](nb::handle polyline, nb::handle point) {
        auto path = arg("polyline", to_tuple_path, polyline);
        auto q = arg("point", pair_point, point);
        return core_polyline::get_polyline_closest_point(path, q);
      },
      nb::arg("polyline"), nb::arg("point"), nb::sig("def get_polyline_closest_point(polyline, point)"));
  def(
      m, "resample_polyline",
      [](nb::handle polyline, double max_len) {
        return to_py(core_polyline::resample_polyline(arg("polyline", to_point2d_seq, polyline), max_len));
      },
      nb::arg("polyline"), nb::arg("max_len"), nb::sig("def resample_polyline(polyline, max_len)"));
  def(
      m, "split_polyline_at_v_junctions",
      [](nb::handle polyline, double angle_threshold) {
        return to_py(
            core_polyline::split_polyline_at_v_junctions(arg("polyline", to_point2d_seq, polyline), angle_threshold));
      },
      nb::arg("polyline"), nb::arg("angle_threshold"),
      nb::sig("def split_polyline_at_v_junctions(polyline, angle_threshold)"));
  def(
      m, "trim_polyline_angular_ends",
      [](nb::handle polygon, std::size_t start, std::size_t length, double angle_threshold_rad) {
        // start and length are unsigned, so nanobind refuses a negative number before the path is
        // converted.
        return core_polyline::trim_polyline_angular_ends(arg("polygon", to_tuple_path, polygon), start, length,
                                              angle_threshold_rad);
      },
      nb::arg("polygon"), nb::arg("start"), nb::arg("length"), nb::arg("angle_threshold_rad"),
      nb::sig("def trim_polyline_angular_ends(polygon, start, length, angle_threshold_rad)"));
  def(
      m, "trim_polyline_at",
      [](nb::handle polyline, nb::handle a, nb::handle b) {
        // Separate statements fix the order of conversion, so errors surface for polyline, then a,
        // then b.
        auto path = arg("polyline", to_tuple_path, polyline);
        auto pa = arg("a", pair_point, a);
        auto pb = arg("b", pair_point, b);
        return to_py(core_polyline::trim_polyline_at(path, pa, pb));
      },
      nb::arg("polyline"), nb::arg("a"), nb::arg("b"), nb::sig("def trim_polyline_at(polyline, a, b)"));
  add_submodule(shape, m);
  enter_sys_modules("tolvik.geo.shape.polyline", m);
}

}  // namespace tolvik::py
