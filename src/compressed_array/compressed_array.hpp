#pragma once
// A numeric array held in memory, zstd-compressed when it is large, and
// decompressed on demand.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tolvik::compressed_array {

enum class DType : std::uint8_t { F32, I32, U8 };

// Element bytes of this many bytes or more are stored as one zstd frame.
inline constexpr std::size_t kCompressThreshold = 4096;
inline constexpr int kCompressionLevel = 3;

// A value or the failure text of a decode.
template <class T>
using Decoded = std::variant<T, std::string>;

struct CompressedArray {
  std::vector<std::uint8_t> payload;  // element bytes, or one zstd frame of them
  std::vector<std::uint64_t> shape;   // row-major dimensions, stored as given
  std::uint64_t uncompressed_len = 0;
  bool compressed = false;
  DType dtype = DType::F32;

  // Throws the InternalError TolvikError "zstd compression" when zstd fails.
  static CompressedArray from_bytes(std::span<const std::uint8_t> bytes, std::vector<std::uint64_t> shape,
                                    DType dtype);
  static CompressedArray from_vec_f32(std::span<const float> values);
  static CompressedArray from_vec_f32_with_shape(std::span<const float> values, std::vector<std::uint64_t> shape);

  // Fills `destination`, which must hold exactly uncompressed_len bytes.
  // Returns the failure text, empty on success.
  static std::string decompress_into(const CompressedArray& array, std::span<std::uint8_t> destination);
  static Decoded<std::vector<std::uint8_t>> decompress_to_vec_u8(const CompressedArray& array);
  // uncompressed_len / 4 elements: the bit patterns of the stored f32 or i32 values.
  static Decoded<std::vector<float>> decompress_to_vec_f32(const CompressedArray& array);
};

}  // namespace tolvik::compressed_array
