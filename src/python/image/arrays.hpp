#pragma once
// Argument and array conversions of the tolvik.image bindings. Arrays are read
// from their buffers where numpy's own element conversion would give the same
// values and errors, and results are new arrays that own their memory.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "python/bind/convert.hpp"

namespace tolvik::py::image_bind {

namespace nb = nanobind;

nb::object numpy();
// obj itself when it is a list, else list(obj); items then read with PyList_GetItem.
nb::object as_list(nb::handle obj);
// numpy.asarray(obj).
nb::object asarray(nb::handle obj);

// The elements of an array in C order as bytes: each must be an integer 0..255
// (a float is TypeError, an integer out of range OverflowError).
std::vector<std::uint8_t> u8_elements(nb::handle array);
// The same for what `obj.tolist()` yields (a flat list expected).
std::vector<std::uint8_t> u8_from_tolist(nb::handle obj);
// arr.astype("float32") in C order.
std::vector<float> f32_elements(nb::handle array);
// What `obj.tolist()` yields, as floats.
std::vector<double> f64_from_tolist(nb::handle obj);

// A 2-D image: asarray, its shape as (height, width), elements as bytes.
struct Image {
  std::vector<std::uint8_t> pixels;
  std::size_t height = 0, width = 0;
};
// shape of a numpy array as a pair; another length is the tuple-length ValueError.
void shape_pair(nb::handle array, std::size_t& first, std::size_t& second);
Image read_image(nb::handle obj);

// New arrays owning `data`, one-dimensional, then reshaped to `shape` (a tuple).
nb::object u8_array(std::vector<std::uint8_t>&& data, nb::handle shape);
nb::object f32_array(std::vector<float>&& data, nb::handle shape);
nb::object f64_array(std::vector<double>&& data, nb::handle shape);
nb::object u8_image(std::vector<std::uint8_t>&& data, std::size_t height, std::size_t width);

// numpy.copyto(array, <flat as a new 1-D uint8 array>): reaches the caller
// only when `array` is the caller's own flat array.
void copy_back(nb::handle array, std::vector<std::uint8_t>&& flat);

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
