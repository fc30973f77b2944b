#pragma once
// numpy arrays in and out, through the buffer protocol and nanobind's ndarray.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>  // the std::string caster in every file that reads arrays

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::py {

namespace nb = nanobind;

// True when obj is a numpy.ndarray (numpy need not be imported).
bool is_ndarray(nb::handle obj);

// A read-only view of a float64 array's buffer, strides honoured.
struct Float64View {
  const char* data = nullptr;
  std::size_t ndim = 0;
  std::size_t shape[3] = {0, 0, 0};
  std::ptrdiff_t strides[3] = {0, 0, 0};
  double at(std::size_t i, std::size_t j) const {
    return *reinterpret_cast<const double*>(data + static_cast<std::ptrdiff_t>(i) * strides[0] +
                                            static_cast<std::ptrdiff_t>(j) * strides[1]);
  }
};

// Holds the buffer for the view's lifetime; empty when obj is not a numpy
// float64 array of 1 to 3 dimensions.
class Float64Buffer {
 public:
  explicit Float64Buffer(nb::handle obj);
  ~Float64Buffer();
  Float64Buffer(const Float64Buffer&) = delete;
  Float64Buffer& operator=(const Float64Buffer&) = delete;
  explicit operator bool() const { return ok_; }
  const Float64View& view() const { return view_; }

 private:
  Py_buffer buf_{};
  bool ok_ = false;
  Float64View view_;
};

// A read-only view of a numeric array's buffer: float64, float32, int32 or
// int64 in native byte order, 1 to 3 dimensions, strides honoured; empty for
// anything else.
class NumericBuffer {
 public:
  enum class Kind : std::uint8_t { F64, F32, I32, I64 };
  explicit NumericBuffer(nb::handle obj);
  ~NumericBuffer();
  NumericBuffer(const NumericBuffer&) = delete;
  NumericBuffer& operator=(const NumericBuffer&) = delete;
  explicit operator bool() const { return ok_; }
  std::size_t ndim() const { return ndim_; }
  std::size_t shape(std::size_t d) const { return shape_[d]; }
  // Calls read(at) with at(i, j) giving element (i, j) of a 2-D array as a
  // double, one instantiation per element type, so the caller's loop runs on
  // one type.
  template <class Read>
  void visit(Read&& read) const {
    switch (kind_) {
      case Kind::F64:
        read(Element<double>{this});
        break;
      case Kind::F32:
        read(Element<float>{this});
        break;
      case Kind::I32:
        read(Element<std::int32_t>{this});
        break;
      case Kind::I64:
        read(Element<std::int64_t>{this});
        break;
    }
  }
  // "(2, 5)": the shape as a message shows it.
  std::string shape_text() const;

 private:
  template <class T>
  struct Element {
    const NumericBuffer* b;
    double operator()(std::size_t i, std::size_t j) const {
      T v;
      std::memcpy(&v, b->data_ + static_cast<std::ptrdiff_t>(i) * b->strides_[0] + static_cast<std::ptrdiff_t>(j) * b->strides_[1], sizeof v);
      return static_cast<double>(v);
    }
  };
  Py_buffer buf_{};
  bool ok_ = false;
  Kind kind_ = Kind::F64;
  const char* data_ = nullptr;
  std::size_t ndim_ = 0;
  std::size_t shape_[3] = {0, 0, 0};
  std::ptrdiff_t strides_[3] = {0, 0, 0};
};

// A 2-D image as row-major uint8 bytes, taken through numpy's own
// conversions (any array-like and any dtype numpy casts to uint8); a value
// that is not 2-D raises ValueError "expected tuple of length 2, but got ...".
struct U8Image {
  std::vector<std::uint8_t> pixels;
  std::size_t width = 0, height = 0;
};
U8Image read_u8_image(nb::handle obj);

// The same image read in place: numpy's uint8 cast of it, held (with its
// buffer) for as long as the view lives. Only valid with the interpreter lock
// held, so that nothing changes the buffer meanwhile.
class U8View {
 public:
  explicit U8View(nb::handle obj);
  ~U8View();
  U8View(const U8View&) = delete;
  U8View& operator=(const U8View&) = delete;
  std::span<const std::uint8_t> pixels() const {
    return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }
  std::size_t width = 0, height = 0;

 private:
  nb::object contiguous_;
  Py_buffer view_{};
};

// A new numpy array that takes over `data` (row-major) without copying it.
template <class T>
nb::object adopt_array(std::vector<T>&& data, std::initializer_list<std::size_t> shape) {
  auto* owned = new std::vector<T>(std::move(data));
  nb::capsule owner(owned, [](void* p) noexcept { delete static_cast<std::vector<T>*>(p); });
  return nb::ndarray<nb::numpy, T>(owned->data(), shape.size(), shape.begin(), owner).cast();
}

// A new float64 array owning `data` (row-major), shape (rows, cols).
nb::object array_2d(std::vector<double>&& data, std::size_t rows, std::size_t cols);
nb::object array_1d(std::vector<double>&& data);
// Polygon array form: (N, 2); an empty polygon as shape (0, 0).
nb::object polygon_to_array(const geo::Polygon& poly);

}  // namespace tolvik::py
