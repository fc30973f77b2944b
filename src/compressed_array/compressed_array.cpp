#include "compressed_array/compressed_array.hpp"

// For ZSTD_d_stableOutBuffer: decode straight into the caller's buffer.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "lib/error.hpp"

namespace tolvik::compressed_array {

namespace {

std::span<const std::uint8_t> as_bytes(const void* data, std::size_t n) {
  return {static_cast<const std::uint8_t*>(data), n};
}

struct DStreamFree {
  void operator()(ZSTD_DStream* s) const noexcept { ZSTD_freeDStream(s); }
};

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const noexcept { ZSTD_freeCCtx(c); }
};

}  // namespace

CompressedArray CompressedArray::from_bytes(std::span<const std::uint8_t> bytes, std::vector<std::uint64_t> shape,
                                            DType dtype) {
  CompressedArray a;
  const std::size_t n = bytes.size();
  if (n >= kCompressThreshold) {
    // Compressed into scratch memory that is not zero-filled first; the
    // payload then takes exactly the frame.
    const std::size_t bound = ZSTD_compressBound(n);
    std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[bound]);
    // One context per thread, reused: its tables are the cost of a small array.
    thread_local std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx) throw lib::TolvikError(lib::ErrorKind::InternalError, "zstd compression");
    const std::size_t written = ZSTD_compressCCtx(cctx.get(), scratch.get(), bound, bytes.data(), n, kCompressionLevel);
    if (ZSTD_isError(written)) throw lib::TolvikError(lib::ErrorKind::InternalError, "zstd compression");
    a.payload.assign(scratch.get(), scratch.get() + written);
    a.compressed = true;
  } else {
    a.payload.assign(bytes.begin(), bytes.end());
  }
  a.uncompressed_len = n;
  a.shape = std::move(shape);
  a.dtype = dtype;
  return a;
}

CompressedArray CompressedArray::from_vec_f32(std::span<const float> values) {
  return from_bytes(as_bytes(values.data(), values.size_bytes()), {values.size()}, DType::F32);
}

CompressedArray CompressedArray::from_vec_f32_with_shape(std::span<const float> values,
                                                         std::vector<std::uint64_t> shape) {
  return from_bytes(as_bytes(values.data(), values.size_bytes()), std::move(shape), DType::F32);
}

std::string CompressedArray::decompress_into(const CompressedArray& array, std::span<std::uint8_t> destination) {
  if (destination.size() != array.uncompressed_len) return "destination length differs from the array length";
  if (!array.compressed) {
    if (array.payload.size() < destination.size()) return "failed to fill whole buffer";
    if (!destination.empty()) std::memcpy(destination.data(), array.payload.data(), destination.size());
    return {};
  }
  std::unique_ptr<ZSTD_DStream, DStreamFree> stream(ZSTD_createDStream());
  if (!stream) return "zstd: cannot allocate a decoder";
  // The destination stays put for the whole frame, so the decoder needs no
  // window buffer of its own and copies nothing twice.
  if (ZSTD_getFrameContentSize(array.payload.data(), array.payload.size()) == destination.size()) {
    const std::size_t stable = ZSTD_DCtx_setParameter(stream.get(), ZSTD_d_stableOutBuffer, 1);
    if (ZSTD_isError(stable)) return ZSTD_getErrorName(stable);
  }

  // The frame is decoded straight into the destination; the input is fed in
  // the decoder's recommended chunk size.
  const std::size_t chunk = ZSTD_DStreamInSize();
  ZSTD_outBuffer out{destination.data(), destination.size(), 0};
  ZSTD_inBuffer in{array.payload.data(), 0, 0};
  std::size_t offset = 0;
  while (out.pos < out.size) {
    if (in.pos == in.size && offset < array.payload.size()) {
      in = {array.payload.data() + offset, std::min(chunk, array.payload.size() - offset), 0};
      offset += in.size;
    }
    const std::size_t in_before = in.pos, out_before = out.pos;
    const std::size_t r = ZSTD_decompressStream(stream.get(), &out, &in);
    if (ZSTD_isError(r)) return ZSTD_getErrorName(r);
    // No progress with the whole payload fed: the stream ended short.
    if (in.pos == in_before && out.pos == out_before && (offset == array.payload.size() || in.pos < in.size))
      return "failed to fill whole buffer";
  }
  return {};
}

Decoded<std::vector<std::uint8_t>> CompressedArray::decompress_to_vec_u8(const CompressedArray& array) {
  std::vector<std::uint8_t> out(array.uncompressed_len);
  std::string err = decompress_into(array, out);
  if (!err.empty()) return err;
  return out;
}

Decoded<std::vector<float>> CompressedArray::decompress_to_vec_f32(const CompressedArray& array) {
  if (array.uncompressed_len % 4 != 0) return "array length is not a multiple of 4 bytes";
  std::vector<float> out(array.uncompressed_len / 4);
  std::string err = decompress_into(array, {reinterpret_cast<std::uint8_t*>(out.data()), out.size() * 4});
  if (!err.empty()) return err;
  return out;
}

}  // namespace tolvik::compressed_array
