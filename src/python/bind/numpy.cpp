/*
 * Carries numeric data between numpy arrays and C++. Float64Buffer and NumericBuffer read an
 * ndarray's own memory through the buffer protocol; for an object they cannot read they return
 * without setting ok_ and with no Python error pending. U8View instead lets numpy convert its
 * input and throws on failure, and read_u8_image copies the pixels out of it. In the other
 * direction, vectors and polygons become arrays through adopt_array.
 */
#include "python/bind/numpy.hpp"

#include <nanobind/stl/string.h>

#include <cstring>
#include <string>

namespace tolvik::py {

bool is_ndarray(nb::handle obj) {
  // Kept for the process: looked up once numpy is loaded.
  static PyObject* ndarray = nullptr;
  // Looks in the loaded modules instead of importing numpy, since no ndarray can exist before
  // numpy is loaded. A miss is not remembered, so a later call looks again.
  if (!ndarray) {
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* np = modules ? PyDict_GetItemString(modules, "numpy") : nullptr;
    if (!np) return false;
    ndarray = PyObject_GetAttrString(np, "ndarray");
    if (!ndarray) {
      PyErr_Clear();
      return false;
    }
  }
  int r = PyObject_IsInstance(obj.ptr(), ndarray);
  if (r < 0) PyErr_Clear();
  return r == 1;
}

Float64Buffer::Float64Buffer(nb::handle obj) {
  if (!is_ndarray(obj)) return;
  if (PyObject_GetBuffer(obj.ptr(), &buf_, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    return;
  }
  // In the buffer protocol a null format means unsigned bytes, so "B" stands in and fails the test
  // below.
  const char* f = buf_.format ? buf_.format : "B";
  bool native_f64 = buf_.itemsize == 8 &&
                    (std::strcmp(f, "d") == 0 || std::strcmp(f, "=d") == 0 || std::strcmp(f, "@d") == 0
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                     || std::strcmp(f, "<d") == 0
#endif
                    );
  if (!native_f64 || buf_.ndim < 1 || buf_.ndim > 3) {
    // Released here because the destructor does so only when ok_ is set.
    PyBuffer_Release(&buf_);
    return;
  }
  ok_ = true;
  view_.data = static_cast<const char*>(buf_.buf);
  view_.ndim = static_cast<std::size_t>(buf_.ndim);
  for (int i = 0; i < buf_.ndim; ++i) {
    view_.shape[i] = static_cast<std::size_t>(buf_.shape[i]);
    view_.strides[i] = buf_.strides ? buf_.strides[i] : 0;
  }
  // Without strides the data is C-contiguous, so byte steps are built from the last axis back:
  // shape (2, 3) gives 8 for axis 1, then 8 * 3 = 24 for axis 0.
  if (!buf_.strides) {
    std::ptrdiff_t s = 8;
    for (int i = buf_.ndim - 1; i >= 0; --i) {
      view_.strides[i] = s;
      s *= static_cast<std::ptrdiff_t>(view_.shape[i]);
    }
  }
}

Float64Buffer::~Float64Buffer() {
  if (ok_) PyBuffer_Release(&buf_);
}

namespace {

// The element type of a buffer format in native byte order, if it is one we read.
bool numeric_kind(const char* f, Py_ssize_t itemsize, NumericBuffer::Kind& kind) {
  // After one optional order prefix exactly one type letter must remain: "=d" passes, while ">d",
  // "dd" and an empty format are refused.
  if (*f == '@' || *f == '=') ++f;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  else if (*f == '<') ++f;
#endif
  if (f[0] == '\0' || f[1] != '\0') return false;
  switch (f[0]) {
    case 'd':
      kind = NumericBuffer::Kind::F64;
      return itemsize == 8;
    case 'f':
      kind = NumericBuffer::Kind::F32;
      return itemsize == 4;
    case 'i':
    case 'l':
    case 'q':
      // The size of 'l' depends on the platform, so itemsize and not the letter chooses the kind.
      if (itemsize == 4) kind = NumericBuffer::Kind::I32;
      else if (itemsize == 8) kind = NumericBuffer::Kind::I64;
      else return false;
      return true;
    default:
      return false;
  }
}

}  // namespace

NumericBuffer::NumericBuffer(nb::handle obj) {
  if (!is_ndarray(obj)) return;
  if (PyObject_GetBuffer(obj.ptr(), &buf_, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    return;
  }
  if (!numeric_kind(buf_.format ? buf_.format : "B", buf_.itemsize, kind_) || buf_.ndim < 1 || buf_.ndim > 3) {
    PyBuffer_Release(&buf_);
    return;
  }
  ok_ = true;
  data_ = static_cast<const char*>(buf_.buf);
  ndim_ = static_cast<std::size_t>(buf_.ndim);
  for (int i = 0; i < buf_.ndim; ++i) {
    shape_[i] = static_cast<std::size_t>(buf_.shape[i]);
    strides_[i] = buf_.strides ? buf_.strides[i] : 0;
  }
  // Same fill as in Float64Buffer, but starting from the element size: an F32 array of shape (2,
  // 3) gets strides 12 and 4.
  if (!buf_.strides) {
    std::ptrdiff_t s = buf_.itemsize;
    for (int i = buf_.ndim - 1; i >= 0; --i) {
      strides_[i] = s;
      s *= static_cast<std::ptrdiff_t>(shape_[i]);
    }
  }
}

NumericBuffer::~NumericBuffer() {
  if (ok_) PyBuffer_Release(&buf_);
}

std::string NumericBuffer::shape_text() const {
  std::string out = "(";
  for (std::size_t d = 0; d < ndim_; ++d) {
    if (d) out += ", ";
    out += std::to_string(shape_[d]);
  }
  // One dimension takes Python's one-element tuple form, "(5,)", where two give "(2, 3)".
  return out + (ndim_ == 1 ? ",)" : ")");
}

U8View::U8View(nb::handle obj) {
  nb::module_ np = nb::module_::import_("numpy");
  nb::object arr = np.attr("asarray")(obj);
  nb::tuple shape = nb::borrow<nb::tuple>(arr.attr("shape"));
  if (shape.size() != 2) {
    PyErr_SetString(PyExc_ValueError,
                    ("expected tuple of length 2, but got tuple of length " + std::to_string(shape.size())).c_str());
    throw nb::python_error();
  }
  height = nb::cast<std::size_t>(shape[0]);
  width = nb::cast<std::size_t>(shape[1]);
  // Converts to uint8 and copies only when arr is not already contiguous uint8. The member keeps
  // the resulting array alive while view_ points into it.
  contiguous_ = np.attr("ascontiguousarray")(arr, "uint8");
  // A throw here means the destructor does not run, so an unfilled view_ is not released.
  if (PyObject_GetBuffer(contiguous_.ptr(), &view_, PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
}

U8View::~U8View() { PyBuffer_Release(&view_); }

U8Image read_u8_image(nb::handle obj) {
  const U8View view(obj);
  U8Image img;
  img.width = view.width;
  img.height = view.height;
  const auto px = view.pixels();
  // Copied because view gives up its buffer when this function returns.
  img.pixels.assign(px.begin(), px.end());
  return img;
}

nb::object array_2d(std::vector<double>&& data, std::size_t rows, std::size_t cols) {
  return adopt_array(std::move(data), {rows, cols});
}

nb::object array_1d(std::vector<double>&& data) {
  // Read before the vector is handed over, when its size is still certain.
  const std::size_t n = data.size();
  return adopt_array(std::move(data), {n});
}

nb::object polygon_to_array(const geo::Polygon& poly) {
  // No points gives shape (0, 0), not (0, 2).
  if (poly.empty()) return array_2d({}, 0, 0);
  std::vector<double> flat(poly.size() * 2);
  // Each point fills one row as x, y: point 1 goes to flat[2] and flat[3].
  for (std::size_t i = 0; i < poly.size(); ++i) {
    flat[2 * i] = poly[i].x;
    flat[2 * i + 1] = poly[i].y;
  }
  return array_2d(std::move(flat), poly.size(), 2);
}

}  // namespace tolvik::py
