#pragma once
// Argument forms shared by the nesting modules: flags, pairs and boxes as
// strict tuples, numpy array polygons, the SpatialGrid argument.
#include <nanobind/nanobind.h>

#include <string>
#include <utility>
#include <vector>

#include "geo/algo/spatial_grid.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/numpy.hpp"

namespace tolvik::py::nest {

// Any sequence but a str, item by item, through the shared sequence reader.
template <class Item>
auto to_seq(nb::handle obj, Item&& item) -> std::vector<decltype(item(obj))> {
  return sequence_of<decltype(item(obj))>(obj, item);
}

// True, False or a numpy bool scalar; an int is refused.
inline bool to_flag(nb::handle obj) {
  if (obj.ptr() == Py_True) return true;
  if (obj.ptr() == Py_False) return false;
  nb::handle tp = nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())));
  const std::string name = class_name(tp);
  nb::object mod = nb::getattr(tp, "__module__", nb::none());
  if (nb::isinstance<nb::str>(mod) && display_text(mod) == "numpy" && (name == "bool" || name == "bool_")) {
    const int v = PyObject_IsTrue(obj.ptr());
    if (v < 0) throw nb::python_error();
    return v != 0;
  }
  raise_type_error(not_instance_message(obj, "bool"));
}

inline std::vector<bool> to_flag_seq(nb::handle obj) {
  std::vector<bool> out;
  for (bool b : to_seq(obj, to_flag)) out.push_back(b);
  return out;
}

inline geo::Point to_pair_point(nb::handle obj) {
  const auto v = to_exact_tuple<2>(obj);
  return {v[0], v[1]};
}

inline geo::Rect to_box(nb::handle obj) {
  const auto v = to_exact_tuple<4>(obj);
  return {v[0], v[1], v[2], v[3]};
}

inline geo::Polygons to_group(nb::handle obj) { return to_point2d_seq_seq(obj); }
inline std::vector<geo::Polygons> to_group_list(nb::handle obj) { return to_point2d_seq_seq_seq(obj); }

// A 2-D float64 array, rows as points through a read-only view.
inline geo::Polygon array_polygon(nb::handle obj) {
  Float64Buffer buf(obj);
  if (!buf || buf.view().ndim != 2)
    raise_type_error("expected a 2-dimensional float64 numpy array, got '" +
                     type_name_str(obj) + "'");
  const Float64View& v = buf.view();
  geo::Polygon out;
  if (v.shape[0] == 0) return out;
  if (v.shape[1] < 2) {
    PyErr_SetString(PyExc_ValueError,
                    ("array polygon needs at least 2 columns, got " + std::to_string(v.shape[1])).c_str());
    throw nb::python_error();
  }
  out.resize(v.shape[0]);
  for (std::size_t i = 0; i < v.shape[0]; ++i) out[i] = {v.at(i, 0), v.at(i, 1)};
  return out;
}

inline geo::Polygons array_group(nb::handle obj) { return to_seq(obj, array_polygon); }
inline std::vector<geo::Polygons> array_group_list(nb::handle obj) { return to_seq(obj, array_group); }

inline const geo::algo::spatial_grid2d::SpatialGrid& to_grid(nb::handle obj) {
  if (!nb::isinstance<geo::algo::spatial_grid2d::SpatialGrid>(obj))
    raise_type_error(not_instance_message(obj, "SpatialGrid"));
  return ready_cast<const geo::algo::spatial_grid2d::SpatialGrid>(obj);
}

}  // namespace tolvik::py::nest
