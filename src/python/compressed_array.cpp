// tolvik.compressed_array: the CompressedArray class.
#include "python/compressed_array.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <variant>

#include "lib/alloc.hpp"
#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

using compressed_array::CompressedArray;
using compressed_array::DType;

namespace {

// U8 is the one single-byte kind here; F32 and I32 share the width of four. to_numpy repeats that
// width as len / 4, so a kind of another size has to be added in both places.
std::size_t item_size(DType d) { return d == DType::U8 ? 1 : 4; }

// The default branch covers U8. These names are numpy's own dtype spellings, used only in the
// error text.
const char* dtype_name(DType d) {
  switch (d) {
    case DType::F32:
      return "float32";
    case DType::I32:
      return "int32";
    default:
      return "uint8";
  }
}

// The buffer-protocol format of a native (little-endian) element of that kind.
bool format_is(const char* f, DType d) {
  // A buffer that reports no format is refused, even for U8, so the element kind is never assumed.
  if (!f) return false;
  // One native or little-endian prefix is skipped. Big-endian marks stay in place: ">f" keeps '>'
  // as its first character and fails the length test below because 'f' follows it.
  if (*f == '=' || *f == '@' || *f == '<') ++f;
  // Exactly one type code must remain, so an empty format and record or repeated formats such as
  // "2f" are refused.
  if (f[0] == '\0' || f[1] != '\0') return false;
  switch (d) {
    case DType::F32:
      return f[0] == 'f';
    case DType::I32:
      // 'l' is a C long, which is four bytes on some platforms and eight on others; it counts as
      // I32 only where it is four.
      return f[0] == 'i' || (f[0] == 'l' && sizeof(long) == 4);
    default:
      return f[0] == 'B';
  }
}

}  // namespace

// A refusal at any check returns with ok_ false, and the destructor then releases nothing. So a
// path that refuses after the buffer was acquired has to release it itself.
NumpyElements::NumpyElements(nb::handle obj, DType dtype, int ndim) {
  if (!is_ndarray(obj)) return;
  // The request asks for strides and format but neither writability nor contiguity, so read-only
  // and strided arrays get through. A failure leaves a Python error pending, which is cleared
  // because the caller raises its own.
  if (PyObject_GetBuffer(obj.ptr(), &buf_, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    return;
  }
  const std::size_t isz = item_size(dtype);
  // The number of dimensions has to be settled first: dim(1) and strides[1] are read below only on
  // the strength of this test.
  if (buf_.ndim != ndim || static_cast<std::size_t>(buf_.itemsize) != isz || !format_is(buf_.format, dtype)) {
    PyBuffer_Release(&buf_);
    return;
  }
  // Set ahead of the return for n == 0, so an empty array is valid input with an empty span, not a
  // type mismatch.
  ok_ = true;
  const std::size_t rows = dim(0), cols = ndim == 2 ? dim(1) : 1;
  const std::size_t n = rows * cols;
  const auto* base = static_cast<const std::uint8_t*>(buf_.buf);
  if (n == 0) return;
  // The span points into numpy's own memory here, so it is good only while this object holds the
  // buffer.
  if (PyBuffer_IsContiguous(&buf_, 'C')) {
    bytes_ = {base, n * isz};
    return;
  }
  // A strided view (a broadcast one holds almost no memory) is gathered into
  // a copy; one larger than the machine is refused before it is made, as
  // such a request is granted lazily and the kernel kills the process.
  lib::check_allocation("an array of " + std::to_string(n) + " elements",
                        static_cast<double>(rows) * static_cast<double>(cols) * static_cast<double>(isz));
  gathered_.resize(n * isz);
  // Strides are signed byte steps and may be negative, hence the signed arithmetic. A (2, 3) uint8
  // array transposed has shape (3, 2) and strides 1 and 3, so element (2, 1) is read at offset 2 *
  // 1 + 1 * 3 = 5.
  const Py_ssize_t s0 = buf_.strides[0], s1 = ndim == 2 ? buf_.strides[1] : 0;
  std::uint8_t* dst = gathered_.data();
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j, dst += isz)
      std::memcpy(dst, base + static_cast<Py_ssize_t>(i) * s0 + static_cast<Py_ssize_t>(j) * s1, isz);
  // Taken after the resize, which may move the storage. The class cannot be copied, so the span
  // keeps pointing at its own vector.
  bytes_ = gathered_;
}

NumpyElements::~NumpyElements() {
  if (ok_) PyBuffer_Release(&buf_);
}

// For "data", U8 and 2 the text is "argument 'data': expected a 2-D numpy array of dtype uint8".
// The error must be set before the throw, since nb::python_error takes over the pending one.
void raise_array_type(const char* name, DType dtype, int ndim) {
  const std::string msg = std::string("argument '") + name + "': expected a " + std::to_string(ndim) +
                          "-D numpy array of dtype " + dtype_name(dtype);
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw nb::python_error();
}

namespace {

// The reader lives until from_bytes has returned, which keeps the span passed to it valid during
// the call.
CompressedArray from_numpy(nb::handle data, DType dtype, int ndim) {
  NumpyElements in(data, dtype, ndim);
  if (!in) raise_array_type("data", dtype, ndim);
  std::vector<std::uint64_t> shape{in.dim(0)};
  if (ndim == 2) shape.push_back(in.dim(1));
  return CompressedArray::from_bytes(in.bytes(), std::move(shape), dtype);
}

nb::object to_numpy(const CompressedArray& a) {
  // Decoded straight into the memory of the numpy array it returns, taken
  // from numpy's own allocator (and its cache of large blocks).
  const std::size_t len = a.uncompressed_len;
  const char* dtype = a.dtype == DType::F32 ? "float32" : a.dtype == DType::I32 ? "int32" : "uint8";
  // The division rounds down: 10 bytes of I32 give 2 elements and a view of 8 bytes, and the
  // length test below turns that mismatch into a ValueError before anything is written.
  const std::size_t n = a.dtype == DType::U8 ? len : len / 4;
  nb::object arr = nb::module_::import_("numpy").attr("empty")(n, dtype);
  Py_buffer view;
  if (PyObject_GetBuffer(arr.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
  std::string err;
  if (static_cast<std::size_t>(view.len) != len) {
    err = "array length is not a multiple of the element size";
  } else {
    // Decoding touches no Python objects, so other threads may run meanwhile. The lock is taken
    // again at the end of this block, before the buffer is released, and failure travels as a
    // string because no Python error may be set without the lock.
    nb::gil_scoped_release unlocked;
    err = CompressedArray::decompress_into(a, {static_cast<std::uint8_t*>(view.buf), len});
  }
  // Runs on success and failure alike, ahead of the throw below, so the array is not left with an
  // exported buffer.
  PyBuffer_Release(&view);
  if (!err.empty()) {
    PyErr_SetString(PyExc_ValueError, err.c_str());
    throw nb::python_error();
  }
  // The array was created flat; only data of two or more dimensions needs the reshape.
  if (a.shape.size() <= 1) return arr;
  nb::list shape;
  for (std::uint64_t d : a.shape) shape.append(d);
  return arr.attr("reshape")(shape);
}

}  // namespace

// The data arguments are marked none() so that None reaches from_numpy's check and its message,
// instead of being turned away by nanobind's argument matching.
void register_compressed_array(Module& top) {
  Module m = new_module("compressed_array");
  nb::class_<CompressedArray>(m, "CompressedArray",
                              "A numpy-compatible array stored in compressed (zstd) form.\n\n"
                              "Created by tolvik's scene compiler and texture rasterizer to keep\n"
                              "large numpy buffers compressed in memory until they are needed\n"
                              "for GPU upload.  Call :meth:`to_numpy` to decompress on demand.\n\n"
                              "Arrays smaller than 4 KB are stored uncompressed to avoid overhead.")
      .def_static(
          "from_float32", [](nb::handle data) { return from_numpy(data, DType::F32, 1); }, nb::arg("data").none(),
          nb::sig("def from_float32(data)"), "Create a CompressedArray from a 1-D float32 numpy array.")
      .def_static(
          "from_int32", [](nb::handle data) { return from_numpy(data, DType::I32, 1); }, nb::arg("data").none(),
          nb::sig("def from_int32(data)"), "Create a CompressedArray from a 1-D int32 numpy array.")
      .def_static(
          "from_uint8_2d", [](nb::handle data) { return from_numpy(data, DType::U8, 2); }, nb::arg("data").none(),
          nb::sig("def from_uint8_2d(data)"), "Create a CompressedArray from a 2-D uint8 numpy array.")
      .def_static(
          "from_float32_2d", [](nb::handle data) { return from_numpy(data, DType::F32, 2); },
          nb::arg("data").none(), nb::sig("def from_float32_2d(data)"),
          "Create a CompressedArray from a 2-D float32 numpy array.")
      .def("to_numpy", &to_numpy, nb::sig("def to_numpy(self)"),
           "Decompress and return a numpy array with the original dtype\nand shape.")
      .def_prop_ro(
          "compressed_size", [](const CompressedArray& a) { return a.payload.size(); },
          "Size of the compressed (or raw) payload in bytes.")
      .def_prop_ro(
          "uncompressed_size", [](const CompressedArray& a) { return a.uncompressed_len; },
          "Size of the original uncompressed data in bytes.")
      .def_prop_ro(
          "ratio",
          [](const CompressedArray& a) {
            // Empty data would divide by zero, so it reports 1.0. Otherwise smaller is better: a
            // payload of 1000 bytes for 4000 gives 0.25.
            return a.uncompressed_len == 0 ? 1.0
                                           : static_cast<double>(a.payload.size()) /
                                                 static_cast<double>(a.uncompressed_len);
          },
          "Compression ratio (compressed / uncompressed).");
  added_class(m, "CompressedArray");
  add_submodule(top, m);
  enter_sys_modules("tolvik.compressed_array", m);
}

}  // namespace tolvik::py
