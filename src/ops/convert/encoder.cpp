/*
 * Names the kinds of encoder output and packs the two line maps into bytes. Both maps go through
 * put_u32, whose shifts give little-endian bytes on any host.
 */
#include "ops/convert/encoder.hpp"

#include <cstring>

namespace tolvik::ops::convert {

const char* variant_name(const EncodeOutput& out) noexcept {
  // Indexed by the variant's position, so the order must match the alternatives of EncodeOutput.
  static constexpr const char* kNames[] = {"MachineCode", "VertexArrays", "Texture", "View", "Scene"};
  return kNames[out.index()];
}

namespace {
void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
}  // namespace

std::vector<std::uint8_t> op_map_bytes(const std::vector<OpLineRange>& ranges) {
  std::vector<std::uint8_t> b(ranges.size() * 8);
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    put_u32(&b[8 * k], ranges[k].start);
    put_u32(&b[8 * k + 4], ranges[k].count);
  }
  return b;
}

std::vector<std::uint8_t> line_map_bytes(const std::vector<std::size_t>& owners) {
  std::vector<std::uint8_t> b(owners.size() * 4);
  // The cast keeps the low 32 bits, which turns kNoCommand into FF FF FF FF, or -1 as an i32.
  for (std::size_t k = 0; k < owners.size(); ++k) put_u32(&b[4 * k], static_cast<std::uint32_t>(owners[k]));
  return b;
}

}  // namespace tolvik::ops::convert
