/*
 * Turns Python arguments into the geometry and number types of the core, and results back into
 * tuples and lists. The point sequence readers first try array_points, which copies a numeric 2-D
 * array from its buffer, and otherwise apply a per-item rule; these rules differ in strictness.
 * Failures leave as C++ exceptions: nb::python_error carrying the interpreter's error, or
 * ArrayShapeError for an array of the wrong shape. Conversions run through arg() get the parameter
 * name added on the way out. The code calls the Python C API throughout, so the caller must hold
 * the GIL.
 */
#include "python/bind/convert.hpp"

#include <nanobind/stl/string.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "lib/alloc.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/text.hpp"

namespace tolvik::py {

namespace {

constexpr const char* kPointLen = "expected a sequence of 2 or 3 floats";
constexpr const char* kFlexPoint = "expected a 2-tuple or 3-tuple of floats";
constexpr const char* kPolygonElem = "polygon elements must be (x, y) tuples or numpy array";

// The error is set in the interpreter first because nb::python_error takes over the pending one
// when constructed. Of the interpreter's errors arg() prefixes only TypeErrors, so a message
// raised here reaches the caller without the parameter name.
[[noreturn]] void throw_value(const char* msg) {
  PyErr_SetString(PyExc_ValueError, msg);
  throw nb::python_error();
}

[[noreturn]] void throw_type(const std::string& msg) {
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw nb::python_error();
}

// Converts a tuple of exactly n numbers; false (no error set) when it does not.
bool tuple_numbers(nb::handle obj, Py_ssize_t n, double* out) {
  // A false result can leave out partly written: for (1.0, "x") the first number is already
  // stored. Callers must then apply another rule that overwrites it, or fail.
  if (!PyTuple_Check(obj.ptr()) || PyTuple_Size(obj.ptr()) != n) return false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    double v = PyFloat_AsDouble(PyTuple_GetItem(obj.ptr(), i));
    // -1.0 is both the error value of PyFloat_AsDouble and a legal number, so only a pending error
    // tells them apart. It is cleared because the caller goes on with another rule, and Python
    // calls must not start with an error pending.
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    out[i] = v;
  }
  return true;
}

// Reads at most 3 numbers from an iterator; returns how many were read.
int iterate_numbers(nb::handle obj, double* out) {
  PyObject* it = PyObject_GetIter(obj.ptr());
  if (!it) throw nb::python_error();
  nb::object iter = nb::steal(it);
  int n = 0;
  // Stopping at three keeps out within its bounds and ends the walk of an endless iterator: of [1,
  // 2, 3, 4] the 4 is not fetched.
  while (n < 3) {
    PyObject* item = PyIter_Next(it);
    if (!item) {
      if (PyErr_Occurred()) throw nb::python_error();
      break;
    }
    double v = PyFloat_AsDouble(item);
    // PyIter_Next hands over a new reference. It is dropped before the error check so that the
    // throw cannot leak it.
    Py_DECREF(item);
    if (v == -1.0 && PyErr_Occurred()) throw nb::python_error();
    out[n++] = v;
  }
  return n;
}

std::string type_name_of(nb::handle obj) { return type_name_str(obj); }

// The sequence rule of sequence parameters.
void check_sequence(nb::handle obj, const char* what = "points") {
  // A str passes PySequence_Check, its items being one-character strings, so it must be refused
  // before that test. None is tested separately because its message has no "object" in it.
  if (PyUnicode_Check(obj.ptr())) throw_type(std::string("a str cannot be taken as a sequence of ") + what);
  if (obj.is_none()) throw_type("'None' is not an instance of 'Sequence'");
  if (!PySequence_Check(obj.ptr()))
    throw_type("'" + type_name_of(obj) + "' object is not an instance of 'Sequence'");
}

// An array view (a broadcast one holds no memory of its own) whose copy
// would not fit in this machine is refused before the copy: such a request
// is granted lazily and ends with the kernel killing the process.
void check_array_size(std::size_t count, std::size_t item_bytes, const char* what) {
  lib::check_allocation("an array of " + std::to_string(count) + " " + what,
                        static_cast<double>(count) * static_cast<double>(item_bytes));
}

// The same walk as sequence_of, but refusing through check_sequence, whose str message says which
// items were wanted. The length only sizes the first reservation; the iterator decides how many
// items are read.
template <class T, class Item>
std::vector<T> convert_sequence(nb::handle obj, Item&& item, const char* what = "points") {
  check_sequence(obj, what);
  std::vector<T> out;
  out.reserve(reserve_hint(obj));
  iterate_items(obj, [&](nb::handle o) { out.push_back(item(o)); });
  return out;
}

// A numeric array of shape (N, 2) or (N, 3) read from its buffer, as the
// row-by-row conversion would read it: k < 2 fails like a short row, z is 0.0
// for k == 2. 1-D arrays are left to the item rules (their scalars fail as points).
template <class T>
bool array_points(nb::handle obj, std::vector<T>& out) {
  NumericBuffer buf(obj);
  if (!buf || buf.ndim() == 1) return false;
  if (buf.ndim() != 2) throw ArrayShapeError(buf.shape_text());
  const std::size_t rows = buf.shape(0), cols = buf.shape(1);
  // Tested before the columns, so a (0, 5) array is an empty list and not a shape error. Nothing
  // is written to out here, so callers must pass it in empty.
  if (rows == 0) return true;
  if (cols < 2) throw_value(kPointLen);
  if (cols > 3) throw ArrayShapeError(buf.shape_text());
  check_array_size(rows, sizeof(T), "points");
  out.resize(rows);
  buf.visit([&](auto at) {
    for (std::size_t i = 0; i < rows; ++i) {
      if constexpr (std::is_same_v<T, geo::Point>) {
        out[i] = {at(i, 0), at(i, 1)};
      } else {
        // Column 2 may be read only when it exists: a row 1, 2 becomes (1, 2, 0.0) and a row 1, 2,
        // 3 stays (1, 2, 3).
        out[i] = {at(i, 0), at(i, 1), cols > 2 ? at(i, 2) : 0.0};
      }
    }
  });
  return true;
}

// A list or array row of 2 or 3 numbers, read into out; 0 (nothing read) for
// a tuple, a str or a non-sequence.
int row_numbers(nb::handle obj, double* out) {
  PyObject* o = obj.ptr();
  // Tuples go back to the caller, whose own rule decides on their length and wording. Bytes are a
  // sequence of integers, so without this test b"ab" would be read as the point (97, 98).
  if (PyTuple_Check(o) || PyUnicode_Check(o) || PyBytes_Check(o) || !PySequence_Check(o)) return 0;
  const Py_ssize_t n = PySequence_Size(o);
  if (n < 0) throw nb::python_error();
  // The length is settled before any item is read, since out holds three numbers. From here on the
  // row is claimed and a fault is raised instead of returning 0: [1, "a"] ends in the TypeError of
  // to_float.
  if (n != 2 && n != 3) throw_value(kPointLen);
  for (Py_ssize_t i = 0; i < n; ++i) {
    nb::object item = nb::steal(PySequence_GetItem(o, i));
    if (!item) throw nb::python_error();
    out[i] = to_float(item);
  }
  return static_cast<int>(n);
}

}  // namespace

bool point_array(nb::handle obj, std::vector<geo::Point>& out) { return array_points(obj, out); }
bool point_array(nb::handle obj, std::vector<geo::Point3>& out) { return array_points(obj, out); }

// A third number must still convert to a float although it is dropped: [1, 2, 3] gives (1, 2),
// while [1, 2, "a"] raises.
bool row_point(nb::handle obj, geo::Point& out) {
  double v[3];
  if (!row_numbers(obj, v)) return false;
  out = {v[0], v[1]};
  return true;
}

bool row_point(nb::handle obj, geo::Point3& out) {
  double v[3];
  const int n = row_numbers(obj, v);
  if (!n) return false;
  // v[2] is unset after a row of two, so n has to be asked before it is read.
  out = {v[0], v[1], n == 3 ? v[2] : 0.0};
  return true;
}

// The buffer belongs to the str object, so its text is copied out. Passing the length keeps
// embedded NUL characters, at which a plain C string would end.
std::string to_utf8(nb::handle str) {
  Py_ssize_t n = 0;
  const char* text = PyUnicode_AsUTF8AndSize(str.ptr(), &n);
  if (!text) throw nb::python_error();
  return std::string(text, static_cast<std::size_t>(n));
}

std::string display_text(nb::handle str) {
  // Lone surrogates and other unencodable characters are escaped: a message
  // about a caller's object must never fail on its name.
  nb::object b = nb::steal(PyUnicode_AsEncodedString(str.ptr(), "utf-8", "backslashreplace"));
  if (!b.is_valid()) {
    PyErr_Clear();
    return "?";
  }
  return std::string(PyBytes_AsString(b.ptr()), static_cast<std::size_t>(PyBytes_Size(b.ptr())));
}

std::string class_name(nb::handle cls) {
  PyObject* name = PyObject_GetAttrString(cls.ptr(), "__name__");
  if (!name) throw nb::python_error();
  nb::object n = nb::steal(name);
  // A metaclass can make __name__ something other than a str. The generic word is used then, so
  // that building a message does not fail over it.
  if (!PyUnicode_Check(name)) return "object";
  return display_text(n);
}

std::string type_name_str(nb::handle obj) { return class_name(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()))); }

nb::object attr_arg(const char* name, nb::handle obj, const char* attr) {
  PyObject* v = PyObject_GetAttrString(obj.ptr(), attr);
  if (v) return nb::steal(v);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
  PyErr_Clear();
  // The lambda does nothing but throw. Running it through arg() adds the parameter name and the
  // cause, and its declared return type gives arg() the type it returns.
  return arg(
      name,
      [attr](nb::handle o) -> nb::object {
        raise_type_error("'" + type_name_str(o) + "' object has no attribute '" + attr + "'");
      },
      obj);
}

// The type is checked here so that a wrong one gets the wording of this layer; to_utf8 then meets
// only a str.
std::string to_text(nb::handle obj) {
  if (!PyUnicode_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "str"));
  return to_utf8(obj);
}

// Takes ints and objects with __float__ as well as floats, but parses no text: "1.5" is a
// TypeError.
double to_float(nb::handle obj) {
  double v = PyFloat_AsDouble(obj.ptr());
  if (v == -1.0 && PyErr_Occurred()) throw nb::python_error();
  return v;
}

double non_negative(const char* name, double v) {
  // Written as a negated >= because comparisons with NaN are false, which sends NaN into the error
  // branch; v < 0.0 would let it through. Infinity and -0.0 pass.
  if (!(v >= 0.0)) throw_value((std::string(name) + " must be non-negative, got " + python_float(v)).c_str());
  return v;
}

double not_nan(const char* name, double v) {
  if (std::isnan(v)) throw_value((std::string(name) + " must not be NaN").c_str());
  return v;
}

std::vector<double> to_float_seq(nb::handle obj) {
  // A 1-D numeric array is read from its buffer: the same numbers as item by
  // item, without a Python object per element.
  if (is_ndarray(obj)) {
    NumericBuffer buf(obj);
    // An array that is not 1-D, or that gives no numeric buffer, falls through to the item rule
    // below.
    if (buf && buf.ndim() == 1) {
      check_array_size(buf.shape(0), sizeof(double), "numbers");
      std::vector<double> out(buf.shape(0));
      buf.visit([&](auto at) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = at(i, 0);
      });
      return out;
    }
  }
  return convert_sequence<double>(obj, [](nb::handle o) { return to_float(o); }, "numbers");
}

// The tuple tests are a shortcut; a tuple they reject is read again as an iterable, which raises
// the proper error. So (1, 2, 3, 4) gives (1, 2), (1,) is the ValueError for length, and ("a", 1)
// is the float conversion's TypeError.
geo::Point to_point2d(nb::handle obj) {
  double v[3];
  if (tuple_numbers(obj, 2, v) || tuple_numbers(obj, 3, v)) return {v[0], v[1]};
  if (iterate_numbers(obj, v) < 2) throw_value(kPointLen);
  return {v[0], v[1]};
}

geo::Point3 to_point3d(nb::handle obj) {
  double v[3];
  if (tuple_numbers(obj, 3, v)) return {v[0], v[1], v[2]};
  if (tuple_numbers(obj, 2, v)) return {v[0], v[1], 0.0};
  // Reached by lists and other iterables, and by tuples the two tests above rejected: (1, 2, 3, 4)
  // arrives here and gives (1, 2, 3).
  int n = iterate_numbers(obj, v);
  if (n < 2) throw_value(kPointLen);
  return {v[0], v[1], n == 3 ? v[2] : 0.0};
}

// There is no fallback to iteration: a list, a tuple of four and a tuple holding a non-number all
// end in the same ValueError.
geo::Point3 to_flex_point(nb::handle obj) {
  double v[3];
  if (tuple_numbers(obj, 3, v)) return {v[0], v[1], v[2]};
  if (tuple_numbers(obj, 2, v)) return {v[0], v[1], 0.0};
  throw_value(kFlexPoint);
}

std::vector<geo::Point3> to_flex_point_seq(nb::handle obj) {
  std::vector<geo::Point3> pts;
  try {
    if (array_points(obj, pts)) return pts;
  } catch (const ArrayShapeError& e) {
    throw ArrayShapeError(e.shape(), "points");
  }
  // Walks any iterable, not only a sequence, so no length is asked for and nothing is reserved.
  // row_point goes first; it returns false for a tuple, which to_flex_point then judges.
  iterate_items(obj, [&](nb::handle o) {
    geo::Point3 p;
    pts.push_back(row_point(o, p) ? p : to_flex_point(o));
  });
  return pts;
}

void raise_type_error(const std::string& msg) { throw_type(msg); }

void raise_overflow_error(const std::string& msg) {
  PyErr_SetString(PyExc_OverflowError, msg.c_str());
  throw nb::python_error();
}

void raise_uninitialized(const char* cls) { throw_type("'" + std::string(cls) + "' object is not initialized"); }

// Compares with the two singletons, so no truth test runs: 1, an empty list and numpy's own bool
// type are refused.
bool to_strict_bool(nb::handle obj) {
  if (obj.ptr() == Py_True) return true;
  if (obj.ptr() == Py_False) return false;
  throw_type(not_instance_message(obj, "bool"));
}

namespace {

// Goes through __index__, which float lacks, so 2.0 raises a TypeError and is not cut to an
// integer.
nb::object index_value(nb::handle obj) {
  PyObject* v = PyNumber_Index(obj.ptr());
  if (!v) throw nb::python_error();
  return nb::steal(v);
}

}  // namespace

std::int64_t to_index_int64(nb::handle obj) {
  nb::object v = index_value(obj);
  const long long r = PyLong_AsLongLong(v.ptr());
  if (r == -1 && PyErr_Occurred()) throw nb::python_error();
  return static_cast<std::int64_t>(r);
}

std::size_t to_index_size(nb::handle obj) {
  nb::object v = index_value(obj);
  const std::size_t r = PyLong_AsSize_t(v.ptr());
  // As a size_t, -1 is the largest value, so the pending error decides whether the call failed. A
  // Python -1 does fail, with OverflowError.
  if (r == static_cast<std::size_t>(-1) && PyErr_Occurred()) throw nb::python_error();
  return r;
}

// The comparison is strict: a list of 3 with n = 3 gives false, one of 4 gives true.
bool longer_than(nb::handle obj, std::size_t n) {
  if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) return false;
  const Py_ssize_t len = PyObject_Length(obj.ptr());
  if (len < 0) {
    PyErr_Clear();
    return false;
  }
  return static_cast<std::size_t>(len) > n;
}

std::size_t reserve_hint(nb::handle obj) {
  // Enough for most inputs at once; a longer sequence grows as it is read.
  constexpr Py_ssize_t kMaxReserve = Py_ssize_t{1} << 16;
  const Py_ssize_t n = PySequence_Size(obj.ptr());
  if (n < 0) throw nb::python_error();
  // A length of 100 reserves 100; a length of 1000000 reserves 65536, and the vector grows from
  // there.
  return static_cast<std::size_t>(std::min(n, kMaxReserve));
}

void require_sequence(nb::handle obj) {
  if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr())) throw_type(not_instance_message(obj, "Sequence"));
}

std::string not_instance_message(nb::handle obj, const char* expected) {
  const std::string what = obj.is_none() ? std::string("'None' is not") : "'" + type_name_of(obj) + "' object is not";
  return what + " an instance of '" + expected + "'";
}

namespace {

// The caller must have checked that obj is a tuple of n items. PyTuple_GetItem returns borrowed
// references, so none is released here.
void read_tuple_items(nb::handle obj, std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = to_float(PyTuple_GetItem(obj.ptr(), static_cast<Py_ssize_t>(i)));
}

}  // namespace

// Both faults are TypeErrors, so arg() can prefix the parameter name. The length fault of
// read_exact_tuple is a ValueError, which arg() passes on as it is.
void read_float_tuple(nb::handle obj, std::size_t n, double* out) {
  if (!PyTuple_Check(obj.ptr())) throw_type(not_instance_message(obj, "tuple"));
  if (static_cast<std::size_t>(PyTuple_Size(obj.ptr())) != n)
    throw_type("expected a tuple of " + std::to_string(n) + " floats");
  read_tuple_items(obj, n, out);
}

void read_exact_tuple(nb::handle obj, std::size_t n, double* out) {
  if (!PyTuple_Check(obj.ptr())) throw_type(not_instance_message(obj, "tuple"));
  const Py_ssize_t got = PyTuple_Size(obj.ptr());
  if (static_cast<std::size_t>(got) != n) {
    const std::string msg =
        "expected tuple of length " + std::to_string(n) + ", but got tuple of length " + std::to_string(got);
    throw_value(msg.c_str());
  }
  read_tuple_items(obj, n, out);
}

// Stricter than to_point2d: (1, 2, 3) is refused here, where the other drops the 3.
geo::Point to_tuple_point2d(nb::handle obj) {
  const auto v = to_float_tuple<2>(obj);
  return {v[0], v[1]};
}

geo::Point3 to_tuple_point3d(nb::handle obj) {
  const auto v = to_float_tuple<3>(obj);
  return {v[0], v[1], v[2]};
}

geo::Rect to_tuple_rect(nb::handle obj) {
  const auto v = to_float_tuple<4>(obj);
  return {v[0], v[1], v[2], v[3]};
}

// Lists and tuples follow different rules: the item [1, 2, 3] is taken by row_point with its 3
// dropped, while (1, 2, 3) goes to to_tuple_point2d and is a TypeError.
std::vector<geo::Point> to_tuple_point2d_seq(nb::handle obj) {
  std::vector<geo::Point> fast;
  if (array_points(obj, fast)) return fast;
  return sequence_of<geo::Point>(obj, [](nb::handle o) {
    geo::Point p;
    return row_point(o, p) ? p : to_tuple_point2d(o);
  });
}

geo::Polygons to_tuple_point2d_seq_seq(nb::handle obj) {
  return sequence_of<geo::Polygon>(obj, [](nb::handle o) { return to_tuple_point2d_seq(o); });
}

// bool is a subclass of int, so True gives 1. The range check is left to
// PyLong_AsUnsignedLongLong, which raises OverflowError for -1.
std::size_t to_unsigned_int(nb::handle obj) {
  // Any integer type (numpy's included) through __index__; floats are refused.
  if (PyFloat_Check(obj.ptr()) || !PyIndex_Check(obj.ptr())) throw_type(not_instance_message(obj, "int"));
  nb::object v = nb::steal(PyNumber_Index(obj.ptr()));
  if (!v) throw nb::python_error();
  const unsigned long long u = PyLong_AsUnsignedLongLong(v.ptr());
  if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw nb::python_error();
  return static_cast<std::size_t>(u);
}

std::vector<std::size_t> to_unsigned_int_seq(nb::handle obj) {
  return sequence_of<std::size_t>(obj, [](nb::handle o) { return to_unsigned_int(o); });
}

std::pair<double, double> to_pair(nb::handle obj) {
  if (!PyTuple_Check(obj.ptr())) throw_type("'" + type_name_of(obj) + "' object is not an instance of 'tuple'");
  if (PyTuple_Size(obj.ptr()) != 2) throw_value("expected a tuple of 2 floats");
  return {to_float(PyTuple_GetItem(obj.ptr(), 0)), to_float(PyTuple_GetItem(obj.ptr(), 1))};
}

std::vector<geo::Point> to_point2d_seq(nb::handle obj) {
  std::vector<geo::Point> fast;
  if (array_points(obj, fast)) return fast;
  return convert_sequence<geo::Point>(obj, [](nb::handle o) { return to_point2d(o); });
}

std::vector<geo::Point3> to_point3d_seq(nb::handle obj) {
  std::vector<geo::Point3> fast;
  if (array_points(obj, fast)) return fast;
  return convert_sequence<geo::Point3>(obj, [](nb::handle o) { return to_point3d(o); });
}

// Each element is tried as an array again, so a numeric (5, 4, 2) array, whose items are (4, 2)
// arrays, gives 5 rings of 4 points.
std::vector<std::vector<geo::Point>> to_point2d_seq_seq(nb::handle obj) {
  return convert_sequence<std::vector<geo::Point>>(obj, [](nb::handle o) { return to_point2d_seq(o); });
}

std::vector<std::vector<std::vector<geo::Point>>> to_point2d_seq_seq_seq(nb::handle obj) {
  return convert_sequence<std::vector<std::vector<geo::Point>>>(
      obj, [](nb::handle o) { return to_point2d_seq_seq(o); });
}

// Looser than to_point2d_seq: no sequence check is made, so a generator of points works. A 1-D
// array is walked as an iterable too.
geo::Polygon extract_polygon(nb::handle obj) {
  {
    NumericBuffer buf(obj);
    if (buf && buf.ndim() != 1) {
      if (buf.ndim() != 2) throw ArrayShapeError(buf.shape_text());
      const std::size_t rows = buf.shape(0), cols = buf.shape(1);
      geo::Polygon out;
      if (rows == 0) return out;
      // A TypeError, where array_points raises a ValueError for the same (N, 1) shape. This
      // matches the error for a bad element further down and lets arg() prefix it.
      if (cols < 2) throw_type(kPolygonElem);
      if (cols > 3) throw ArrayShapeError(buf.shape_text());
      check_array_size(rows, sizeof(geo::Point), "points");
      out.resize(rows);
      buf.visit([&](auto at) {
        for (std::size_t i = 0; i < rows; ++i) out[i] = {at(i, 0), at(i, 1)};
      });
      return out;
    }
  }
  PyObject* it = PyObject_GetIter(obj.ptr());
  if (!it) throw nb::python_error();
  nb::object iter = nb::steal(it);
  geo::Polygon out;
  // Any iterable: one without a length (a generator) is read unsized.
  Py_ssize_t hint = PyObject_Size(obj.ptr());
  // The length only sizes the reservation. The error left by an object without one must be
  // cleared, or the check after the loop would take it for a failed iteration.
  if (hint > 0) out.reserve(static_cast<size_t>(std::min(hint, Py_ssize_t{1} << 16)));
  else if (hint < 0) PyErr_Clear();
  while (PyObject* raw = PyIter_Next(it)) {
    nb::object item = nb::steal(raw);
    try {
      out.push_back(to_point2d(item));
    } catch (nb::python_error&) {
      // Replaces whatever the point conversion raised, so the short point in [(1,)] gives this
      // TypeError and not the ValueError of to_point2d.
      throw_type(kPolygonElem);
    }
  }
  // PyIter_Next returns null both at the end and on failure. Without this check an iterator that
  // failed midway would yield a shortened ring as if it were complete.
  if (PyErr_Occurred()) throw nb::python_error();
  return out;
}

namespace {

// Serves both public forms; a null name leaves shape errors without a prefix.
geo::Polygons polygons_of(nb::handle obj, const char* name) {
  PyObject* it = PyObject_GetIter(obj.ptr());
  if (!it) throw nb::python_error();
  nb::object iter = nb::steal(it);
  geo::Polygons out;
  if (Py_ssize_t n = PyObject_Size(obj.ptr()); n > 0) out.reserve(static_cast<std::size_t>(std::min(n, Py_ssize_t{1} << 16)));
  else if (n < 0) PyErr_Clear();
  while (PyObject* raw = PyIter_Next(it)) {
    nb::object item = nb::steal(raw);
    try {
      out.push_back(extract_polygon(item));
    } catch (const ArrayShapeError& e) {
      // An error that already names a parameter keeps that name, so the prefix is not replaced by
      // an outer one.
      if (!name || e.named()) throw;
      throw ArrayShapeError(e.shape(), name);
    }
  }
  if (PyErr_Occurred()) throw nb::python_error();
  return out;
}

}  // namespace

geo::Polygons extract_polygons(nb::handle obj) { return polygons_of(obj, nullptr); }

geo::Polygons extract_polygons_arg(const char* name, nb::handle obj) { return polygons_of(obj, name); }

// Shape "(2, 5)" with name "holes" gives "argument 'holes': expected an array of shape (N, 2) or
// (N, 3), got (2, 5)".
std::string ArrayShapeError::message(const std::string& shape, const char* name) {
  std::string msg = "expected an array of shape (N, 2) or (N, 3), got " + shape;
  return name ? "argument '" + std::string(name) + "': " + msg : msg;
}

std::string str_arg(const char* name, nb::handle obj) { return arg(name, to_text, obj); }

// Call it only from inside a catch block: the bare throw passes on the exception being handled,
// which is how errors other than TypeError leave unchanged.
void rethrow_as_argument_error(const char* name, nb::python_error& e) {
  if (!e.matches(PyExc_TypeError)) throw;
  nb::object cause = nb::borrow(e.value());
  nb::object msg = nb::str(cause);
  std::string text = "argument '" + std::string(name) + "': " + display_text(msg);
  // The exception object is built by hand, not through throw_type, because the cause must be
  // attached to it before it is raised.
  nb::object err = nb::steal(PyObject_CallFunction(PyExc_TypeError, "s", text.c_str()));
  if (!err) throw nb::python_error();
  PyException_SetCause(err.ptr(), cause.inc_ref().ptr());  // steals
  PyErr_SetObject(PyExc_TypeError, err.ptr());
  throw nb::python_error();
}

nb::tuple to_py(geo::Point p) { return nb::make_tuple(p.x, p.y); }
nb::tuple to_py(geo::Point3 p) { return nb::make_tuple(p.x, p.y, p.z); }

namespace {

// A tuple of two floats can hold no cycle: CPython's collector untracks such
// a tuple at its first pass over it. Untracked at once, a large result is not
// walked by every young collection while it is being built and held.
PyObject* untracked_pair(double x, double y) {
  PyObject* t = PyTuple_New(2);
  if (!t) throw nb::python_error();
  // Frees the half-filled tuple if a float cannot be made. PyTuple_SetItem takes over f even when
  // it fails, so f needs no release of its own.
  nb::object owner = nb::steal(t);
  for (Py_ssize_t i = 0; i < 2; ++i) {
    PyObject* f = PyFloat_FromDouble(i == 0 ? x : y);
    if (!f || PyTuple_SetItem(t, i, f) != 0) throw nb::python_error();
  }
  PyObject_GC_UnTrack(t);
  return owner.release().ptr();
}

}  // namespace

nb::list to_py(const std::vector<geo::Point>& pts) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(pts.size()));
  if (!list) throw nb::python_error();
  // The list starts with null slots and is returned only once they are filled; if a point fails
  // midway, out frees it. PyList_SetItem takes over the reference of each tuple.
  nb::list out = nb::steal<nb::list>(list);
  for (size_t i = 0; i < pts.size(); ++i)
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), untracked_pair(pts[i].x, pts[i].y));
  return out;
}

nb::list to_py(const std::vector<geo::Point3>& pts) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(pts.size()));
  if (!list) throw nb::python_error();
  nb::list out = nb::steal<nb::list>(list);
  // release() gives up the tuple's reference because PyList_SetItem takes it over; otherwise it
  // would be dropped twice.
  for (size_t i = 0; i < pts.size(); ++i)
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), to_py(pts[i]).release().ptr());
  return out;
}

nb::list to_py(const std::vector<std::vector<geo::Point>>& polys) {
  nb::list out;
  for (const auto& p : polys) out.append(to_py(p));
  return out;
}

nb::list to_py(const std::vector<std::vector<geo::Point3>>& polys) {
  nb::list out;
  for (const auto& p : polys) out.append(to_py(p));
  return out;
}

nb::tuple to_py(const geo::Rect& r) { return nb::make_tuple(r.x_min, r.y_min, r.x_max, r.y_max); }
// The z pair comes last, so the first four items match the order of the 2D form.
nb::tuple to_py(const geo::Rect3& r) {
  return nb::make_tuple(r.x_min, r.y_min, r.x_max, r.y_max, r.z_min, r.z_max);
}

}  // namespace tolvik::py
