#pragma once
// Grey-level raster images of a part, read whole or in slabs of rows. One byte
// per pixel, rows top to bottom, row-major without padding.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tolvik::ops::part::image_source {

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // (width, height) in pixels.
  virtual std::pair<std::uint32_t, std::uint32_t> dimensions() const = 0;
  // Writes rows [y_start, min(y_end, height)) to the start of dst; returns the
  // rows written. 0 for a non-empty range means the read failed.
  virtual std::uint32_t read_slab(std::uint32_t y_start, std::uint32_t y_end, std::span<std::uint8_t> dst) = 0;
  // The whole image (width * height bytes), or nothing when it cannot be
  // materialised.
  virtual std::optional<std::vector<std::uint8_t>> read_all() = 0;
  virtual bool is_cancelled() const { return false; }
};

// All pixels in memory; never changes after construction.
class WholeImageSource final : public ImageSource {
 public:
  WholeImageSource(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

  std::pair<std::uint32_t, std::uint32_t> dimensions() const override { return {width, height}; }
  // A dst shorter than the rows asked for aborts with lib::Panic.
  std::uint32_t read_slab(std::uint32_t y_start, std::uint32_t y_end, std::span<std::uint8_t> dst) override;
  std::optional<std::vector<std::uint8_t>> read_all() override { return pixels; }

  std::vector<std::uint8_t> pixels;
  std::uint32_t height = 0;
  std::uint32_t width = 0;
};

}  // namespace tolvik::ops::part::image_source
