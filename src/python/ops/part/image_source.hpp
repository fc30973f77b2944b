#pragma once
// The lazy image source over a host pyvips image, reached only through
// ordinary Python calls on a duck-typed object (bands, width, height, crop,
// write_to_memory).
#include <nanobind/nanobind.h>

#include <cstdint>

#include "ops/part/image_source.hpp"

namespace tolvik::py::ops_part {

namespace nb = nanobind;
using ops::part::image_source::ImageSource;
using ops::part::image_source::WholeImageSource;

class VipsChunkSource final : public ImageSource {
 public:
  // Takes a new reference to `image` (the interpreter lock held).
  VipsChunkSource(nb::handle image, std::uint64_t threshold_bytes, std::uint32_t width, std::uint32_t height);
  VipsChunkSource(const VipsChunkSource& other);
  VipsChunkSource& operator=(const VipsChunkSource&) = delete;
  // Releases the reference under the interpreter lock, taking it when the
  // destroying thread does not hold it.
  ~VipsChunkSource() override;

  std::pair<std::uint32_t, std::uint32_t> dimensions() const override { return {width, height}; }
  // 0 rows, writing nothing to dst, on a pyvips error, short data or a short dst.
  std::uint32_t read_slab(std::uint32_t y_start, std::uint32_t y_end, std::span<std::uint8_t> dst) override;
  // Nothing above the threshold, on a pyvips error or on short data.
  std::optional<std::vector<std::uint8_t>> read_all() override;

  PyObject* vips_image = nullptr;  // owned reference
  std::uint64_t threshold_bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace tolvik::py::ops_part
