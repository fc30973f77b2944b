// Decoding failures no Python caller can provoke: the payload is immutable there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "compressed_array/compressed_array.hpp"

using tolvik::compressed_array::CompressedArray;

namespace {

CompressedArray noise(std::size_t n) {
  std::vector<float> v(n);
  std::uint32_t s = 12345;
  // The fixed seed makes the payload the same on each run. Unsigned arithmetic wraps by
  // definition, and the shift leaves 24 bits, which a float holds exactly.
  for (float& x : v) x = static_cast<float>((s = s * 1664525u + 1013904223u) >> 8);
  return CompressedArray::from_vec_f32(v);
}

}  // namespace

TEST(CompressedArray, TruncatedFrameFailsToFill) {
  CompressedArray a = noise(4096);
  // Halving the payload cuts a compressed frame only if compression took place, so this has to
  // hold first.
  ASSERT_TRUE(a.compressed);
  a.payload.resize(a.payload.size() / 2);
  auto r = CompressedArray::decompress_to_vec_f32(a);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "failed to fill whole buffer");
}

TEST(CompressedArray, CorruptFrameReportsTheDecoder) {
  CompressedArray a = noise(4096);
  a.payload[0] ^= 0xff;  // the magic number
  auto r = CompressedArray::decompress_to_vec_u8(a);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  // The wording belongs to the decoder, so the test asks only for some message.
  EXPECT_FALSE(std::get<std::string>(r).empty());
}

TEST(CompressedArray, LongerStreamFillsOnlyTheLength) {
  CompressedArray a = noise(2048);
  const std::uint64_t full = a.uncompressed_len;
  // 2048 floats take 8192 bytes, so 4096 are asked for.
  a.uncompressed_len = full / 2;  // bytes beyond the length are not read
  auto r = CompressedArray::decompress_to_vec_u8(a);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(r));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(r).size(), full / 2);
}

TEST(CompressedArray, DestinationMustMatch) {
  CompressedArray a = CompressedArray::from_vec_f32(std::vector<float>(4, 1.0f));
  // Four floats need 16 bytes and the destination has 8; the failure is reported as a non-empty
  // string.
  std::vector<std::uint8_t> small(8);
  EXPECT_FALSE(CompressedArray::decompress_into(a, small).empty());
}
