/*
 * Reads Python arguments into C++ point lists, polygon lists, unsigned integers and bytes. Point
 * lists first try a whole-array read and otherwise go item by item through one shared loop;
 * polygon lists run that loop with a point-list reader as the item step, so each ring may take
 * either route. The list and integer readers throw on bad input with a Python error set, while the
 * bytes reader returns nothing so that its caller can try another form.
 */
#include "python/bind/sequence.hpp"

#include <algorithm>
#include <limits>

#include "python/bind/convert.hpp"

namespace tolvik::py {

namespace {

// A lying __len__ must not reserve gigabytes (or fail with the library's
// "vector::reserve" for a length near 2**63); a longer list grows as read.
std::size_t capped_reserve(Py_ssize_t n) { return static_cast<std::size_t>(std::min(n, Py_ssize_t{1} << 16)); }

template <class T, class Item>
std::vector<T> to_list(nb::handle obj, Item&& item) {
  if (PyUnicode_Check(obj.ptr())) raise_type_error("a str cannot be taken as a list");
  if (!PySequence_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "Sequence"));
  // The length is read once: items appended during the loop are ignored, and a list that shrinks
  // meanwhile fails in PySequence_GetItem with its own error.
  const Py_ssize_t n = PySequence_Size(obj.ptr());
  if (n < 0) throw nb::python_error();
  std::vector<T> out;
  out.reserve(capped_reserve(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    nb::object o = nb::steal(PySequence_GetItem(obj.ptr(), i));
    if (!o) throw nb::python_error();
    out.push_back(item(o));
  }
  return out;
}

geo::Point exact_point(nb::handle obj) {
  const auto v = to_exact_tuple<2>(obj);
  return {v[0], v[1]};
}

// A ring's point: a list or an array row, or else a point by the caller's tuple rule.
template <geo::Point (*Tuple)(nb::handle)>
geo::Point ring_point(nb::handle obj) {
  geo::Point p;
  return row_point(obj, p) ? p : Tuple(obj);
}

// The template argument is the rule for tuple points, the one thing in which the tuple and exact
// forms differ.
template <geo::Point (*Tuple)(nb::handle)>
std::vector<geo::Point> ring(nb::handle obj) {
  std::vector<geo::Point> fast;
  if (point_array(obj, fast)) return fast;
  return to_list<geo::Point>(obj, ring_point<Tuple>);
}

}  // namespace

std::vector<geo::Point> to_tuple_point_list(nb::handle obj) { return ring<to_tuple_point2d>(obj); }

geo::Polygons to_tuple_polygon_list(nb::handle obj) { return to_list<geo::Polygon>(obj, to_tuple_point_list); }

std::vector<geo::Point> to_exact_point_list(nb::handle obj) { return ring<exact_point>(obj); }

geo::Polygons to_exact_polygon_list(nb::handle obj) { return to_list<geo::Polygon>(obj, to_exact_point_list); }

std::uint64_t to_u64(nb::handle obj) {
  // Python's own refusal of non-integers ("... cannot be interpreted as an integer").
  nb::object index = nb::steal(PyNumber_Index(obj.ptr()));
  if (!index) throw nb::python_error();
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
  // The largest value, 2**64 - 1, has the same bits as the error return, so only a pending Python
  // error tells a failure from that number.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw nb::python_error();
  return v;
}

std::uint32_t to_u32(nb::handle obj) {
  const std::uint64_t v = to_u64(obj);
  if (v > std::numeric_limits<std::uint32_t>::max()) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    throw nb::python_error();
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::vector<std::uint8_t>> try_to_bytes(nb::handle obj) {
  PyObject* o = obj.ptr();
  if (PyBytes_Check(o)) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AsString(o));
    return std::vector<std::uint8_t>(data, data + PyBytes_Size(o));
  }
  if (PyByteArray_Check(o)) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(PyByteArray_AsString(o));
    return std::vector<std::uint8_t>(data, data + PyByteArray_Size(o));
  }
  // A str is a sequence too, but its items are strs, so it is turned away before the loop.
  if (PyUnicode_Check(o) || !PySequence_Check(o)) return std::nullopt;
  const Py_ssize_t n = PySequence_Size(o);
  if (n < 0) {
    PyErr_Clear();
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(capped_reserve(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_GetItem(o, i);
    if (!item) {
      PyErr_Clear();
      return std::nullopt;
    }
    // An item that is not an int becomes -1 and fails the range test below. An int too large for
    // long also gives -1, with an OverflowError pending that must be cleared. A bool counts as an
    // int, so True is stored as 1.
    const long v = PyLong_Check(item) ? PyLong_AsLong(item) : -1;
    Py_DECREF(item);
    if (v < 0 || v > 255) {
      PyErr_Clear();
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

}  // namespace tolvik::py
