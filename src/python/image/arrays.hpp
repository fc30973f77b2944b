#pragma once
// Argument and array conversions of the tolvik.image bindings. Arrays are read
// from their buffers where numpy's own element conversion would give the same
// values and errors, and results are new arrays that own their memory.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "python/bind/convert.hpp"

namespace tolvik::py::image_bind {

namespace nb = nanobind;

nb::object numpy();
// obj itself when it is a list, else list(obj); items then read with PyList_GetItem.
nb::object as_list(nb::handle obj);
// numpy.asarray(obj).
nb::object asarray(nb::handle obj);

// Read-only elements of an array in C order: the array's own buffer when it
// already holds them packed (uint8 or bool bytes, native float32), else a
// converted copy. Holds the buffer until destroyed; needs the interpreter lock.
template <class T>
class Input {
 public:
  Input() = default;
  explicit Input(std::vector<T>&& data) : data_(std::move(data)) {}
  Input(Py_buffer* view) : view_(view) {}
  std::span<const T> span() const {
    if (view_) return {static_cast<const T*>(view_->buf), static_cast<std::size_t>(view_->len) / sizeof(T)};
    return data_;
  }
  operator std::span<const T>() const { return span(); }
  std::size_t size() const { return span().size(); }
  // An owned copy the caller may change (the array itself is never written).
  std::vector<T> take() && {
    if (!view_) return std::move(data_);
    const std::span<const T> s = span();
    return {s.begin(), s.end()};
  }

 private:
  struct Release {
    void operator()(Py_buffer* b) const noexcept {
      PyBuffer_Release(b);
      delete b;
    }
  };
  std::unique_ptr<Py_buffer, Release> view_;
  std::vector<T> data_;
};

// The elements of an array as bytes: each must be an integer 0..255 (a float
// is TypeError, an integer out of range OverflowError).
Input<std::uint8_t> u8_input(nb::handle array);
inline std::vector<std::uint8_t> u8_elements(nb::handle array) { return u8_input(array).take(); }
// arr.astype("float32") in C order.
Input<float> f32_input(nb::handle array);

// A new one-dimensional numpy array of n elements (numpy.empty) that the core
// fills through span(); shaped() gives it the result's shape. numpy's own
// allocator keeps large outputs on warm pages from call to call.
template <class T>
class Output {
 public:
  explicit Output(std::size_t n);
  std::span<T> span() const { return {data_, n_}; }
  operator std::span<T>() const { return span(); }
  nb::object shaped(nb::handle shape) const { return array_.attr("reshape")(shape); }
  nb::object image(std::size_t height, std::size_t width) const { return shaped(nb::make_tuple(height, width)); }

 private:
  nb::object array_;
  T* data_ = nullptr;
  std::size_t n_ = 0;
};
extern template class Output<std::uint8_t>;
extern template class Output<float>;
// The same for what `obj.tolist()` yields (a flat list expected); an object
// without tolist is the argument error naming `name`.
std::vector<std::uint8_t> u8_from_tolist(const char* name, nb::handle obj);
// What `obj.tolist()` yields, as floats (the same rule).
std::vector<double> f64_from_tolist(const char* name, nb::handle obj);

// A 2-D image: asarray, its shape as (height, width), elements as bytes.
struct Image {
  Input<std::uint8_t> pixels;
  std::size_t height = 0, width = 0;
};
// shape of a numpy array as a pair; another length is the tuple-length ValueError.
void shape_pair(nb::handle array, std::size_t& first, std::size_t& second);
Image read_image(nb::handle obj);

// New arrays owning `data`, one-dimensional, then reshaped to `shape` (a tuple).
template <class T, class A>
nb::object owned_array(std::vector<T, A>&& data, nb::handle shape);
template <class A>
nb::object u8_array(std::vector<std::uint8_t, A>&& data, nb::handle shape) {
  return owned_array(std::move(data), shape);
}
template <class A>
nb::object f32_array(std::vector<float, A>&& data, nb::handle shape) {
  return owned_array(std::move(data), shape);
}
template <class A>
nb::object u8_image(std::vector<std::uint8_t, A>&& data, std::size_t height, std::size_t width) {
  return owned_array(std::move(data), nb::make_tuple(height, width));
}
nb::object f64_array(std::vector<double>&& data, nb::handle shape);

// numpy.copyto(array, <flat as a new 1-D uint8 array>): reaches the caller
// only when `array` is the caller's own flat array.
void copy_back(nb::handle array, std::vector<std::uint8_t>&& flat);

template <class T, class A>
nb::object owned_array(std::vector<T, A>&& data, nb::handle shape) {
  if (data.capacity() == 0) data.reserve(1);  // a valid pointer also for no elements
  auto* held = new std::vector<T, A>(std::move(data));
  nb::capsule owner(held, [](void* p) noexcept { delete static_cast<std::vector<T, A>*>(p); });
  const std::size_t n[1] = {held->size()};
  nb::object flat = nb::ndarray<nb::numpy, T>(held->data(), 1, n, owner).cast();
  return flat.attr("reshape")(shape);
}

// Python bool or numpy.bool_.
bool to_bool(nb::handle obj);
// A Python integer (floats refused) within [lo, hi]; outside is OverflowError.
long long to_int_in(nb::handle obj, long long lo, long long hi);
template <class T>
T to_int(nb::handle obj) {
  return static_cast<T>(to_int_in(obj, static_cast<long long>(std::numeric_limits<T>::min()),
                                  static_cast<long long>(std::numeric_limits<T>::max())));
}
std::size_t to_size(nb::handle obj);

// lib::ValueError text as a Python ValueError.
[[noreturn]] void raise_value_error(const char* msg);

}  // namespace tolvik::py::image_bind
