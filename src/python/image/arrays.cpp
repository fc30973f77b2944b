#include "python/image/arrays.hpp"

#include <nanobind/ndarray.h>

#include <cstring>
#include <string>

#include "python/bind/numpy.hpp"

namespace tolvik::py::image_bind {

namespace {

[[noreturn]] void overflow() {
  PyErr_SetString(PyExc_OverflowError, "value out of range for u8");
  throw nb::python_error();
}

std::uint8_t u8_of(PyObject* item) {
  nb::object i = nb::steal(PyNumber_Index(item));  // a float raises the interpreter's TypeError
  if (!i.is_valid()) throw nb::python_error();
  int ovf = 0;
  const long v = PyLong_AsLongAndOverflow(i.ptr(), &ovf);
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

bool u8_from_buffer(nb::handle array, std::vector<std::uint8_t>& out) {
  nb::object c = numpy().attr("ascontiguousarray")(array);
  Py_buffer view;
  if (PyObject_GetBuffer(c.ptr(), &view, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) {
    PyErr_Clear();
    return false;
  }
  struct Release {
    Py_buffer* v;
    ~Release() { PyBuffer_Release(v); }
  } release{&view};
  const char* f = view.format ? view.format : "B";
  if (*f == '@' || *f == '=' || *f == '<') ++f;
  if (f[0] == '\0' || f[1] != '\0') return false;
  const std::size_t n = view.itemsize > 0 ? static_cast<std::size_t>(view.len / view.itemsize) : 0;
  out.resize(n);
  const void* d = view.buf;
  switch (f[0]) {
    case '?':
    case 'B':
      if (view.itemsize != 1) return false;
      if (f[0] == 'B') {
        if (n) std::memcpy(out.data(), d, n);
        return true;
      }
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<const std::uint8_t*>(d)[i] != 0;
      return true;
    case 'b': return copy_checked<std::int8_t>(d, n, out.data());
    case 'h': return view.itemsize == 2 && copy_checked<std::int16_t>(d, n, out.data());
    case 'H': return view.itemsize == 2 && copy_checked<std::uint16_t>(d, n, out.data());
    case 'i':
    case 'l':
    case 'q':
      if (view.itemsize == 4) return copy_checked<std::int32_t>(d, n, out.data());
      if (view.itemsize == 8) return copy_checked<std::int64_t>(d, n, out.data());
      return false;
    case 'I':
    case 'L':
    case 'Q':
      if (view.itemsize == 4) return copy_checked<std::uint32_t>(d, n, out.data());
      if (view.itemsize == 8) return copy_checked<std::uint64_t>(d, n, out.data());
      return false;
    default: return false;
  }
}

template <class T>
nb::object owned(std::vector<T>&& data, nb::handle shape) {
  if (data.capacity() == 0) data.reserve(1);  // a valid pointer also for no elements
  auto* held = new std::vector<T>(std::move(data));
  nb::capsule owner(held, [](void* p) noexcept { delete static_cast<std::vector<T>*>(p); });
  const std::size_t n[1] = {held->size()};
  nb::object flat = nb::ndarray<nb::numpy, T>(held->data(), 1, n, owner).cast();
  return flat.attr("reshape")(shape);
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

std::vector<std::uint8_t> u8_elements(nb::handle array) {
  std::vector<std::uint8_t> out;
  if (u8_from_buffer(array, out)) return out;
  return u8_of_list(array.attr("flatten")().attr("tolist")());
}

std::vector<std::uint8_t> u8_from_tolist(nb::handle obj) {
  if (is_ndarray(obj) && nb::cast<std::size_t>(obj.attr("ndim")) == 1) {
    std::vector<std::uint8_t> out;
    if (u8_from_buffer(obj, out)) return out;
  }
  return u8_of_list(obj.attr("tolist")());  // no tolist: AttributeError
}

std::vector<float> f32_elements(nb::handle array) {
  nb::object c = numpy().attr("ascontiguousarray")(array.attr("astype")("float32"));
  Py_buffer view;
  if (PyObject_GetBuffer(c.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
  std::vector<float> out(static_cast<std::size_t>(view.len) / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), view.buf, out.size() * sizeof(float));
  PyBuffer_Release(&view);
  return out;
}

std::vector<double> f64_from_tolist(nb::handle obj) {
  nb::object list = as_list(obj.attr("tolist")());
  const Py_ssize_t n = PyList_Size(list.ptr());
  std::vector<double> out(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = to_float(PyList_GetItem(list.ptr(), k));
  return out;
}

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
  shape_pair(a, img.height, img.width);
  img.pixels = u8_elements(a);
  return img;
}

nb::object u8_array(std::vector<std::uint8_t>&& data, nb::handle shape) { return owned(std::move(data), shape); }
nb::object f32_array(std::vector<float>&& data, nb::handle shape) { return owned(std::move(data), shape); }
nb::object f64_array(std::vector<double>&& data, nb::handle shape) { return owned(std::move(data), shape); }
nb::object u8_image(std::vector<std::uint8_t>&& data, std::size_t height, std::size_t width) {
  return owned(std::move(data), nb::make_tuple(height, width));
}

void copy_back(nb::handle array, std::vector<std::uint8_t>&& flat) {
  const std::size_t n = flat.size();
  numpy().attr("copyto")(array, u8_array(std::move(flat), nb::make_tuple(n)));
}

bool to_bool(nb::handle obj) {
  if (PyBool_Check(obj.ptr())) return obj.ptr() == Py_True;
  PyObject* modules = PyImport_GetModuleDict();
  PyObject* np = modules ? PyDict_GetItemString(modules, "numpy") : nullptr;
  if (np) {
    nb::object bool_ = nb::borrow(np).attr("bool_");
    if (PyObject_IsInstance(obj.ptr(), bool_.ptr()) == 1) return PyObject_IsTrue(obj.ptr()) == 1;
  }
  raise_type_error(not_instance_message(obj, "bool"));
}

long long to_int_in(nb::handle obj, long long lo, long long hi) {
  if (PyFloat_Check(obj.ptr()) || !PyIndex_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "int"));
  nb::object i = nb::steal(PyNumber_Index(obj.ptr()));
  if (!i.is_valid()) throw nb::python_error();
  int ovf = 0;
  const long long v = PyLong_AsLongLongAndOverflow(i.ptr(), &ovf);
  if (v == -1 && PyErr_Occurred()) throw nb::python_error();
  if (ovf || v < lo || v > hi) {
    PyErr_SetString(PyExc_OverflowError, lo == 0 && (ovf < 0 || v < 0) ? "can't convert negative int to unsigned"
                                                                        : "out of range integral type conversion attempted");
    throw nb::python_error();
  }
  return v;
}

std::size_t to_size(nb::handle obj) {
  return static_cast<std::size_t>(to_int_in(obj, 0, std::numeric_limits<long long>::max()));
}

void raise_value_error(const char* msg) {
  PyErr_SetString(PyExc_ValueError, msg);
  throw nb::python_error();
}

}  // namespace tolvik::py::image_bind
