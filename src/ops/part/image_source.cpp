/*
 * Serves row ranges of an in-memory image: the range is clamped to the image height, the
 * destination size checked, then the rows copied in one block.
 */
#include "ops/part/image_source.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "lib/panic.hpp"

namespace tolvik::ops::part::image_source {

WholeImageSource::WholeImageSource(std::vector<std::uint8_t> px, std::uint32_t w, std::uint32_t h)
    : pixels(std::move(px)), height(h), width(w) {}

std::uint32_t WholeImageSource::read_slab(std::uint32_t y_start, std::uint32_t y_end, std::span<std::uint8_t> dst) {
  const std::uint32_t y1 = std::min(y_end, height);
  // Must come before the subtraction, which is unsigned and would wrap round for a start below the
  // last row.
  if (y_start >= y1) return 0;
  const std::uint32_t rows = y1 - y_start;
  // Widened before multiplying: 70000 rows of width 70000 take 4.9e9 bytes, more than 32 bits
  // hold.
  const std::uint64_t need = static_cast<std::uint64_t>(rows) * width;
  if (dst.size() < need)
    throw lib::Panic("read_slab: dst too small (have " + std::to_string(dst.size()) + ", need " +
                     std::to_string(need) + " bytes for " + std::to_string(rows) + " rows of width " +
                     std::to_string(width) + ")");
  std::memcpy(dst.data(), pixels.data() + static_cast<std::uint64_t>(y_start) * width, need);
  return rows;
}

}  // namespace tolvik::ops::part::image_source
