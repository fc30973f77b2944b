#pragma once
// tolvik.compressed_array, and the typed numpy reading its constructors share
// with the material bindings.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compressed_array/compressed_array.hpp"

namespace tolvik::py {

namespace nb = nanobind;

// A read-only view of a numpy array of one element kind and number of
// dimensions. Its element bytes come in logical row-major order whatever the
// memory layout: a C-contiguous buffer is read in place, any other (strided,
// transposed, unaligned) is gathered element by element.
class NumpyElements {
 public:
  // Empty (false) when obj is not a numpy array of that kind and ndim.
  NumpyElements(nb::handle obj, compressed_array::DType dtype, int ndim);
  ~NumpyElements();
  NumpyElements(const NumpyElements&) = delete;
  NumpyElements& operator=(const NumpyElements&) = delete;
  explicit operator bool() const { return ok_; }
  std::size_t dim(int i) const { return static_cast<std::size_t>(buf_.shape[i]); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  Py_buffer buf_{};
  bool ok_ = false;
  std::vector<std::uint8_t> gathered_;
  std::span<const std::uint8_t> bytes_;
};

// Raises TypeError "argument '<name>': expected a <ndim>-D numpy array of dtype <dtype>".
[[noreturn]] void raise_array_type(const char* name, compressed_array::DType dtype, int ndim);

}  // namespace tolvik::py
