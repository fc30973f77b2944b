#pragma once
// Strict argument forms: point lists and polygon lists whose tuple points
// have an exact length, byte buffers and unsigned integers. A point list is
// also taken as a float64 (N, 2)/(N, 3) array or with lists or array rows of
// 2 or 3 numbers as its points, as the polygon functions take it.
//
// A list is any sequence except a str ("a str cannot be taken as a list");
// anything that is not a sequence is refused with the instance-check reason.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::py {

namespace nb = nanobind;

// Points read by to_tuple_point2d: another tuple length is a TypeError.
std::vector<geo::Point> to_tuple_point_list(nb::handle obj);
geo::Polygons to_tuple_polygon_list(nb::handle obj);
// Points read by to_exact_tuple<2>: another tuple length is a ValueError
// "expected tuple of length 2, but got tuple of length n".
std::vector<geo::Point> to_exact_point_list(nb::handle obj);
geo::Polygons to_exact_polygon_list(nb::handle obj);

// An integer (anything with __index__, not a float) in range: negative or too large is an OverflowError.
std::uint64_t to_u64(nb::handle obj);
std::uint32_t to_u32(nb::handle obj);

// bytes or bytearray copied at once, any other sequence of ints 0-255 item by
// item; nothing (with the Python error cleared) when the value is not one.
std::optional<std::vector<std::uint8_t>> try_to_bytes(nb::handle obj);

}  // namespace tolvik::py
