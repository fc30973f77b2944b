#pragma once
// Argument conversions shared by every binding: points at each strictness
// level, point sequences, polygons and polygon groups, and the results back.
//
// A binding takes a point or polygon parameter as nb::handle and converts it
// in one line:
//   auto p = py::arg("point", py::to_point2d, point);
//   auto ring = py::extract_polygon(polygon);
#include <nanobind/nanobind.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "geo/types.hpp"
#include "lib/error.hpp"

namespace tolvik::py {

namespace nb = nanobind;

// A numpy array given where an (N, 2) or (N, 3) point array is taken but of
// another shape (a (2, N) ring, an (N, 4) table, a stack of rings): a
// ValueError "expected an array of shape (N, 2) or (N, 3), got (2, 5)", which
// arg() prefixes with the parameter name as it does a TypeError.
class ArrayShapeError : public lib::ValueError {
 public:
  explicit ArrayShapeError(std::string shape, const char* name = nullptr)
      : lib::ValueError(message(shape, name)), shape_(std::move(shape)), named_(name != nullptr) {}
  const std::string& shape() const { return shape_; }
  bool named() const { return named_; }

 private:
  static std::string message(const std::string& shape, const char* name);
  std::string shape_;
  bool named_;
};

// PyPoint2D: 2- or 3-tuple (z dropped), or any iterable of >= 2 numbers (<= 3 read).
geo::Point to_point2d(nb::handle obj);
// PyPoint3D: as PyPoint2D with z = 0.0 for two numbers.
geo::Point3 to_point3d(nb::handle obj);
// FlexPoint: only 2- or 3-tuples.
geo::Point3 to_flex_point(nb::handle obj);
// The points of an iterable of FlexPoints, of lists or array rows of 2 or 3
// numbers, or of a numeric (N, 2)/(N, 3) array (z 0.0 for two columns); an
// array of another shape is the ArrayShapeError naming `points`, the one
// parameter this conversion serves.
std::vector<geo::Point3> to_flex_point_seq(nb::handle obj);
// The points of a ring or point list given as a numeric array (float64,
// float32, int32 or int64) of shape (N, 2) or (N, 3), read from its buffer
// (z 0.0 for two columns); false when obj is no such array or a 1-D one,
// which the item rules then read. An (N, 1) array is the ValueError of a
// short point; (N, k) for k > 3 and arrays of 3 dimensions are the
// ArrayShapeError.
bool point_array(nb::handle obj, std::vector<geo::Point>& out);
bool point_array(nb::handle obj, std::vector<geo::Point3>& out);
// A point of a ring or point list given as a list or an array row: 2 or 3
// numbers (z dropped in 2D); false for a tuple, a str or a non-sequence, which
// the caller's own point rule then takes (with its stated messages).
bool row_point(nb::handle obj, geo::Point& out);
bool row_point(nb::handle obj, geo::Point3& out);
// A point of a ring or point list: a row_point list or array row, or else the
// point `rule` reads (a tuple by the caller's stated rule).
template <class Rule>
geo::Point ring_point(nb::handle obj, Rule&& rule) {
  geo::Point p;
  if (row_point(obj, p)) return p;
  const auto v = rule(obj);
  return {v.x, v.y};
}
// A pair: a tuple of exactly two numbers.
std::pair<double, double> to_pair(nb::handle obj);

// Sequences (str refused, non-sequences refused by type), items as above.
std::vector<geo::Point> to_point2d_seq(nb::handle obj);
std::vector<geo::Point3> to_point3d_seq(nb::handle obj);
// Nested sequences, the innermost items as PyPoint2D.
std::vector<std::vector<geo::Point>> to_point2d_seq_seq(nb::handle obj);
std::vector<std::vector<std::vector<geo::Point>>> to_point2d_seq_seq_seq(nb::handle obj);

// One polygon from an array (a numeric 2-D array read from its buffer) or
// iterable.
geo::Polygon extract_polygon(nb::handle obj);
// A polygon group: any iterable of polygons.
geo::Polygons extract_polygons(nb::handle obj);
// The same for the parameter `name`: an array of the wrong shape is the
// ArrayShapeError naming it; every other error passes unchanged.
geo::Polygons extract_polygons_arg(const char* name, nb::handle obj);

// The UTF-8 text of a str; a lone surrogate raises the interpreter's
// UnicodeEncodeError (a ValueError).
std::string to_utf8(nb::handle str);

// The text of a str for a message: unencodable characters backslash-escaped.
std::string display_text(nb::handle str);
// The __name__ of a class, and of obj's type, for messages (never failing on
// a surrogate).
std::string class_name(nb::handle cls);
std::string type_name_str(nb::handle obj);
// obj.<attr>; a missing attribute is the argument error naming `name`
// (TypeError "argument 'values': 'float' object has no attribute 'tolist'"),
// an error the attribute itself raises propagates.
nb::object attr_arg(const char* name, nb::handle obj, const char* attr);

// A str only, as its UTF-8 text (anything else: TypeError
// "'int' object is not an instance of 'str'").
std::string to_text(nb::handle obj);
// A str argument as UTF-8; anything else is the argument error naming `name`.
std::string str_arg(const char* name, nb::handle obj);

// A float through the interpreter's float conversion.
double to_float(nb::handle obj);
// Checks of a caller's number that the core takes as a precondition: ValueError
// "<name> must be non-negative, got -1.0" (NaN refused too), and
// "<name> must not be NaN".
double non_negative(const char* name, double v);
double not_nan(const char* name, double v);
// A sequence of numbers (str refused, non-sequences refused by type).
std::vector<double> to_float_seq(nb::handle obj);

// Raises a Python TypeError with `msg` (so that arg() can prefix it).
[[noreturn]] void raise_type_error(const std::string& msg);
[[noreturn]] void raise_overflow_error(const std::string& msg);
// TypeError "'<cls>' object is not initialized": made by __new__ without __init__.
[[noreturn]] void raise_uninitialized(const char* cls);

// A bool only (an int is refused: "'int' object is not an instance of 'bool'").
bool to_strict_bool(nb::handle obj);
// An int or an object with __index__ (a float is refused by the interpreter's
// own TypeError); OverflowError when it does not fit.
std::int64_t to_index_int64(nb::handle obj);
std::size_t to_index_size(nb::handle obj);

// True when obj is a non-string sequence whose len() exceeds n; a failing
// len() is cleared and gives false, so the caller's own conversion reports it.
// Lets a fixed-shape reader refuse a huge array without walking it.
bool longer_than(nb::handle obj, std::size_t n);

// How many items to reserve for a sequence: its length, capped so that a
// lying __len__ cannot exhaust memory. A raising __len__ propagates.
std::size_t reserve_hint(nb::handle obj);
// Calls item(handle) for each element the object's iterator yields; the
// first error, of iteration or of an item, propagates unchanged.
template <class Item>
void iterate_items(nb::handle obj, Item&& item) {
  PyObject* it = PyObject_GetIter(obj.ptr());
  if (!it) throw nb::python_error();
  nb::object iter = nb::steal(it);
  while (PyObject* raw = PyIter_Next(it)) {
    nb::object o = nb::steal(raw);
    item(nb::handle(o));
  }
  if (PyErr_Occurred()) throw nb::python_error();
}
// A sequence (str refused, as any non-sequence, by not_instance_message
// 'Sequence') whose items are converted by `conv`.
void require_sequence(nb::handle obj);
template <class T, class Conv>
std::vector<T> sequence_of(nb::handle obj, Conv&& conv) {
  require_sequence(obj);
  std::vector<T> out;
  out.reserve(reserve_hint(obj));
  iterate_items(obj, [&](nb::handle o) { out.push_back(conv(o)); });
  return out;
}

// The instance-check reason for `obj` not being an `expected`:
// "'list' object is not an instance of 'tuple'", "'None' is not an instance of 'tuple'".
std::string not_instance_message(nb::handle obj, const char* expected);

// Strict tuples: a tuple (or subclass) of exactly n numbers, read into `out`.
// Not a tuple is a TypeError (not_instance_message). Another length is a
// TypeError "expected a tuple of n floats" (read_float_tuple) or a ValueError
// "expected tuple of length n, but got tuple of length m" (read_exact_tuple).
void read_float_tuple(nb::handle obj, std::size_t n, double* out);
void read_exact_tuple(nb::handle obj, std::size_t n, double* out);
template <std::size_t N>
std::array<double, N> to_float_tuple(nb::handle obj) {
  std::array<double, N> v{};
  read_float_tuple(obj, N, v.data());
  return v;
}
template <std::size_t N>
std::array<double, N> to_exact_tuple(nb::handle obj) {
  std::array<double, N> v{};
  read_exact_tuple(obj, N, v.data());
  return v;
}
// The read_float_tuple forms of a point, a 3D point and a Rect (x_min, y_min, x_max, y_max).
geo::Point to_tuple_point2d(nb::handle obj);
geo::Point3 to_tuple_point3d(nb::handle obj);
geo::Rect to_tuple_rect(nb::handle obj);
// A sequence (str refused, as any non-sequence, by not_instance_message
// 'Sequence') of to_tuple_point2d items or row_point lists, or a point_array.
std::vector<geo::Point> to_tuple_point2d_seq(nb::handle obj);
// A sequence (the same rule) of to_tuple_point2d_seq polygons.
geo::Polygons to_tuple_point2d_seq_seq(nb::handle obj);
// A Python int of at least 0 (a float is a TypeError, a negative int the
// interpreter's OverflowError), and a sequence (the same rule) of them.
std::size_t to_unsigned_int(nb::handle obj);
std::vector<std::size_t> to_unsigned_int_seq(nb::handle obj);

// The name a bound class was registered under, for messages.
template <class T>
std::string registered_name() {
  nb::handle tp = nb::type<std::remove_const_t<T>>();
  return tp.is_valid() ? class_name(tp) : "object";
}

// nb::cast<T&> of an object already known to be a T: one made by __new__
// without __init__ raises TypeError "'<cls>' object is not initialized"
// (for arg() to prefix) instead of nanobind's bad_cast.
template <class T>
T& ready_cast(nb::handle obj) {
  if (!nb::isinstance<std::remove_const_t<T>>(obj)) raise_type_error(not_instance_message(obj, registered_name<T>().c_str()));
  if (!nb::inst_ready(obj)) raise_uninitialized(registered_name<T>().c_str());
  return nb::cast<T&>(obj);
}
// A T ready for use, or null (for comparisons that answer NotImplemented).
template <class T>
const T* ready_ptr(nb::handle obj) {
  if (!nb::isinstance<T>(obj) || !nb::inst_ready(obj)) return nullptr;
  return &nb::cast<const T&>(obj);
}

// Runs a conversion of a declared parameter: a TypeError it raises becomes
// TypeError "argument '<name>': <message>" with the original as its cause.
[[noreturn]] void rethrow_as_argument_error(const char* name, nb::python_error& e);
template <class Conv>
auto arg(const char* name, Conv&& conv, nb::handle obj) -> decltype(conv(obj)) {
  try {
    return conv(obj);
  } catch (nb::python_error& e) {
    rethrow_as_argument_error(name, e);
  } catch (const ArrayShapeError& e) {
    if (e.named()) throw;
    throw ArrayShapeError(e.shape(), name);
  }
}

// Results.
nb::tuple to_py(geo::Point p);
nb::tuple to_py(geo::Point3 p);
nb::list to_py(const std::vector<geo::Point>& pts);
nb::list to_py(const std::vector<geo::Point3>& pts);
nb::list to_py(const std::vector<std::vector<geo::Point>>& polys);
nb::list to_py(const std::vector<std::vector<geo::Point3>>& polys);
nb::tuple to_py(const geo::Rect& r);
nb::tuple to_py(const geo::Rect3& r);

}  // namespace tolvik::py
