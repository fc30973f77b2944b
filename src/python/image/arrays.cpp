/*
 * Turns Python arrays and lists into flat C++ vectors or buffer views, and hands C++ results back
 * as numpy arrays. Reading tries the array's own buffer first: packed_view obtains it, format_of
 * names its element type, and matching bytes are used in place while other integers are
 * range-checked into a copy. Whatever the buffer path declines goes through tolist and is
 * converted item by item, so Python's own conversion errors appear there. A Py_buffer has one
 * owner at a time, first ViewOwner and then Input. Failures set a Python error and throw
 * nb::python_error, so the interpreter lock must be held throughout.
 */
#include "python/image/arrays.hpp"

#include <cstring>
#include <string>

#include "python/bind/numpy.hpp"

namespace tolvik::py::image_bind {

namespace {

[[noreturn]] void overflow() {
  PyErr_SetString(PyExc_OverflowError, "value out of range for u8");
  throw nb::python_error();
}

// Accepts whatever implements __index__, so True becomes 1. The call yields a new reference, which
// steal takes over.
std::uint8_t u8_of(PyObject* item) {
  nb::object i = nb::steal(PyNumber_Index(item));  // a float raises the interpreter's TypeError
  if (!i.is_valid()) throw nb::python_error();
  int ovf = 0;
  const long v = PyLong_AsLongAndOverflow(i.ptr(), &ovf);
  // -1 is a legal result as well as the error mark, so only a pending exception makes it a
  // failure. An integer too large for long sets ovf without an exception and is caught by the
  // range test below.
  if (v == -1 && PyErr_Occurred()) throw nb::python_error();
  if (ovf || v < 0 || v > 255) overflow();
  return static_cast<std::uint8_t>(v);
}

std::vector<std::uint8_t> u8_of_list(nb::handle obj) {
  nb::object list = as_list(obj);
  const Py_ssize_t n = PyList_Size(list.ptr());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = u8_of(PyList_GetItem(list.ptr(), k));
  return out;
}

// A C-contiguous buffer of native-order integers or bools; false when the
// format is anything else (the caller then goes through tolist).
template <class T>
bool copy_checked(const void* data, std::size_t n, std::uint8_t* out) {
  // The range test comes before the narrowing cast, which would otherwise wrap: an int16 of 300
  // would be stored as 44. Elements of an unsigned one-byte type need no test.
  const T* p = static_cast<const T*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    const T v = p[i];
    if constexpr (std::is_signed_v<T>) {
      if (v < 0 || v > 255) overflow();
    } else if constexpr (sizeof(T) > 1) {
      if (v > 255) overflow();
    }
    out[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

// The packed buffer of `array` in native order; null when it offers none.
Py_buffer* packed_view(nb::handle array) {
  // An array that is already packed is not copied, while a strided or transposed one gets a packed
  // copy. The view holds its own reference to the exporter, so the memory stays valid after c goes
  // out of scope.
  nb::object c = numpy().attr("ascontiguousarray")(array);
  auto* view = new Py_buffer;
  if (PyObject_GetBuffer(c.ptr(), view, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) {
    // The error is dropped because null is an ordinary answer here, one that sends u8_input on to
    // tolist.
    PyErr_Clear();
    delete view;
    return nullptr;
  }
  return view;
}

// The single format character of a native-order buffer, or 0.
char format_of(const Py_buffer* view) {
  // By the buffer protocol a null format means unsigned bytes. A leading '>' is not skipped, so a
  // big-endian format such as ">i" has two characters left and gives 0, which keeps swapped bytes
  // from being read as native values.
  const char* f = view->format ? view->format : "B";
  if (*f == '@' || *f == '=' || *f == '<') ++f;
  return f[0] != '\0' && f[1] == '\0' ? f[0] : 0;
}

// Frees the view on each early return or throw, for example when copy_checked meets a value out of
// range. After release() the pointer is null and the destructor does nothing, so the new owner
// alone frees it.
struct ViewOwner {
  Py_buffer* view;
  ~ViewOwner() {
    if (view) {
      PyBuffer_Release(view);
      delete view;
    }
  }
  Py_buffer* release() { return std::exchange(view, nullptr); }
};

// Integers of any width, range-checked into bytes; false for other formats.
bool u8_from_integers(const Py_buffer* view, std::vector<std::uint8_t>& out) {
  // len counts bytes: 12 bytes of int16 make 6 elements.
  const std::size_t n = view->itemsize > 0 ? static_cast<std::size_t>(view->len / view->itemsize) : 0;
  const void* d = view->buf;
  out.resize(n);
  switch (format_of(view)) {
    case 'b':
      return copy_checked<std::int8_t>(d, n, out.data());
    case 'h':
      return view->itemsize == 2 && copy_checked<std::int16_t>(d, n, out.data());
    case 'H':
      return view->itemsize == 2 && copy_checked<std::uint16_t>(d, n, out.data());
    // The width of 'l' differs between platforms (4 or 8 bytes), so itemsize rather than the
    // letter selects the C++ type.
    case 'i':
    case 'l':
    case 'q':
      if (view->itemsize == 4) return copy_checked<std::int32_t>(d, n, out.data());
      if (view->itemsize == 8) return copy_checked<std::int64_t>(d, n, out.data());
      return false;
    case 'I':
    case 'L':
    case 'Q':
      if (view->itemsize == 4) return copy_checked<std::uint32_t>(d, n, out.data());
      if (view->itemsize == 8) return copy_checked<std::uint64_t>(d, n, out.data());
      return false;
    default:
      return false;
  }
}

// Bytes straight from the buffer (uint8, or bool stored as 0 and 1), else
// range-checked integers; an empty optional for anything else.
bool u8_from_buffer(nb::handle array, Input<std::uint8_t>& out) {
  // On a false return `out` is left as it was, and the caller can start again by another route.
  ViewOwner v{packed_view(array)};
  if (!v.view) return false;
  const char f = format_of(v.view);
  if ((f == 'B' || f == '?') && v.view->itemsize == 1) {
    // No copy is made: the Input takes over the view and keeps the array's memory alive for as
    // long as it exists.
    out = Input<std::uint8_t>(v.release());
    return true;
  }
  std::vector<std::uint8_t> data;
  if (!u8_from_integers(v.view, data)) return false;
  out = Input<std::uint8_t>(std::move(data));
  return true;
}

}  // namespace

nb::object as_list(nb::handle obj) {
  if (PyList_Check(obj.ptr())) return nb::borrow(obj);
  nb::object list = nb::steal(PySequence_List(obj.ptr()));
  if (!list.is_valid()) throw nb::python_error();
  return list;
}

nb::object numpy() { return nb::module_::import_("numpy"); }

nb::object asarray(nb::handle obj) { return numpy().attr("asarray")(obj); }

Input<std::uint8_t> u8_input(nb::handle array) {
  Input<std::uint8_t> out;
  if (u8_from_buffer(array, out)) return out;
  // Float arrays end here too: tolist yields Python floats, and u8_of refuses the first one with
  // TypeError. flatten comes first because tolist on a 2-D array would give nested lists.
  return Input<std::uint8_t>(u8_of_list(array.attr("flatten")().attr("tolist")()));
}

std::vector<std::uint8_t> u8_from_tolist(const char* name, nb::handle obj) {
  // Only one dimension may take the buffer route. A 2-D array's tolist gives nested lists whose
  // items u8_of rejects, and reading its buffer would accept it as flat instead.
  if (is_ndarray(obj) && nb::cast<std::size_t>(obj.attr("ndim")) == 1) {
    Input<std::uint8_t> out;
    if (u8_from_buffer(obj, out)) return std::move(out).take();
  }
  return u8_of_list(attr_arg(name, obj, "tolist")());
}

Input<float> f32_input(nb::handle array) {
  // A packed float32 array is read as it is: astype would only copy it.
  if (is_ndarray(array)) {
    ViewOwner v{packed_view(array)};
    if (v.view && format_of(v.view) == 'f' && v.view->itemsize == 4) return Input<float>(v.release());
  }
  // Other element types and byte orders are converted by numpy. The result is checked again, since
  // `array` may be an object whose astype returns something else.
  ViewOwner v{packed_view(array.attr("astype")("float32"))};
  if (!v.view || format_of(v.view) != 'f' || v.view->itemsize != 4) {
    // packed_view clears its own error, so a result without a buffer is reported with this text as
    // well.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "astype('float32') gave no float32 buffer");
    throw nb::python_error();
  }
  return Input<float>(v.release());
}

std::vector<double> f64_from_tolist(const char* name, nb::handle obj) {
  nb::object list = as_list(attr_arg(name, obj, "tolist")());
  const Py_ssize_t n = PyList_Size(list.ptr());
  std::vector<double> out(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = to_float(PyList_GetItem(list.ptr(), k));
  return out;
}

// Both outputs are written only after the length check, but a failing cast of the second entry
// leaves the first already set.
void shape_pair(nb::handle array, std::size_t& first, std::size_t& second) {
  nb::tuple shape = nb::borrow<nb::tuple>(array.attr("shape"));
  if (shape.size() != 2) {
    PyErr_SetString(PyExc_ValueError,
                    ("expected tuple of length 2, but got tuple of length " + std::to_string(shape.size())).c_str());
    throw nb::python_error();
  }
  first = nb::cast<std::size_t>(shape[0]);
  second = nb::cast<std::size_t>(shape[1]);
}

Image read_image(nb::handle obj) {
  nb::object a = asarray(obj);
  Image img;
  // The shape is checked before the pixels are read, so an array that is not 2-D fails without
  // converting its elements. Pixels are in row order: (y, x) is at y * width + x.
  shape_pair(a, img.height, img.width);
  img.pixels = u8_input(a);
  return img;
}

nb::object f64_array(std::vector<double>&& data, nb::handle shape) { return owned_array(std::move(data), shape); }

namespace {
template <class T>
constexpr const char* dtype_name();
template <>
constexpr const char* dtype_name<std::uint8_t>() {
  return "uint8";
}
template <>
constexpr const char* dtype_name<float>() {
  return "float32";
}
}  // namespace

template <class T>
Output<T>::Output(std::size_t n) : n_(n) {
  // numpy.empty leaves the elements uninitialised, so the core has to write all n of them before
  // the array is handed out.
  array_ = numpy().attr("empty")(n, dtype_name<T>());
  Py_buffer view;
  if (PyObject_GetBuffer(array_.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
  // The array owns its memory and is never resized: the pointer outlives the view.
  data_ = static_cast<T*>(view.buf);
  PyBuffer_Release(&view);
}
template class Output<std::uint8_t>;
template class Output<float>;

void copy_back(nb::handle array, std::vector<std::uint8_t>&& flat) {
  const std::size_t n = flat.size();
  numpy().attr("copyto")(array, u8_array(std::move(flat), nb::make_tuple(n)));
}

bool to_bool(nb::handle obj) {
  if (PyBool_Check(obj.ptr())) return obj.ptr() == Py_True;
  // numpy is looked up among the loaded modules, not imported: while it is not loaded, obj cannot
  // be a numpy.bool_. Plain integers 0 and 1 are refused.
  PyObject* modules = PyImport_GetModuleDict();
  PyObject* np = modules ? PyDict_GetItemString(modules, "numpy") : nullptr;
  if (np) {
    nb::object bool_ = nb::borrow(np).attr("bool_");
    if (PyObject_IsInstance(obj.ptr(), bool_.ptr()) == 1) return PyObject_IsTrue(obj.ptr()) == 1;
  }
  raise_type_error(not_instance_message(obj, "bool"));
}

long long to_int_in(nb::handle obj, long long lo, long long hi) {
  // The float test also covers subclasses such as numpy.float64. Python bools pass, as they are
  // integers.
  if (PyFloat_Check(obj.ptr()) || !PyIndex_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "int"));
  nb::object i = nb::steal(PyNumber_Index(obj.ptr()));
  if (!i.is_valid()) throw nb::python_error();
  int ovf = 0;
  const long long v = PyLong_AsLongLongAndOverflow(i.ptr(), &ovf);
  if (v == -1 && PyErr_Occurred()) throw nb::python_error();
  // On overflow the returned value is -1, which may lie within [lo, hi], so ovf has to be tested
  // as well.
  if (ovf || v < lo || v > hi) {
    // With lo 0 and hi 255, -1 gives the negative text and 256 the other. For a value below the
    // long long range, ovf is -1 and leads to the negative text too.
    PyErr_SetString(PyExc_OverflowError, lo == 0 && (ovf < 0 || v < 0)
                                             ? "can't convert negative int to unsigned"
                                             : "out of range integral type conversion attempted");
    throw nb::python_error();
  }
  return v;
}

std::size_t to_size(nb::handle obj) {
  // The limit is the long long maximum, so the cast to an unsigned size cannot change the value.
  return static_cast<std::size_t>(to_int_in(obj, 0, std::numeric_limits<long long>::max()));
}

void raise_value_error(const char* msg) {
  PyErr_SetString(PyExc_ValueError, msg);
  throw nb::python_error();
}

}  // namespace tolvik::py::image_bind
