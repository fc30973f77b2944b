/*
 * Hashes bytes as they arrive by packing them into 64-bit little-endian words and mixing each full
 * word into four state words. How the input is split between writes does not change the result.
 * finish mixes in the remainder and alters the state, so it is called once, after the last write.
 */
#pragma once
// SipHash-1-3 with a zero 128-bit key over a byte stream (the hash of the
// Python objects that define one).
#include <cstddef>
#include <cstdint>

namespace tolvik::lib {

class SipHash13 {
 public:
  void write(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      tail_ |= static_cast<std::uint64_t>(p[i]) << (8 * ntail_);
      if (++ntail_ == 8) {
        compress(tail_);
        tail_ = 0;
        ntail_ = 0;
      }
    }
    len_ += n;
  }
  // A 64-bit word, little-endian.
  void write_u64(std::uint64_t v) {
    std::uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(v >> (8 * i));
    write(le, 8);
  }
  std::uint64_t finish() {
    // The length's low byte sits above the at most seven leftover bytes: 01 02 03 gives
    // 0x0300000000030201.
    compress((static_cast<std::uint64_t>(len_ & 0xff) << 56) | tail_);
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  // b must be 1 to 63, since a shift by 64 is undefined.
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  int ntail_ = 0;
  std::uint64_t len_ = 0;
};

}  // namespace tolvik::lib
