/*
 * Turns a trace file into span and event records. read_trace_file loads the whole file into memory
 * and hands it to parse_trace, which checks the 12-byte header, walks the length prefixes to find
 * each body, and then decodes the bodies in file order. Integers in the header and prefixes are
 * little-endian. Faults in reading or framing throw ReadIoError, a body that will not decode
 * throws DecodeError, and in neither case is a partial result returned.
 */
#include "trace/reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "trace/msgpack.hpp"
#include "trace/writer.hpp"

namespace tolvik::trace {

namespace {

constexpr const char* EOD = "failed to fill whole buffer";

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

ParsedTrace read_trace_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ReadIoError(os_error_text(errno));
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  // The size is only a hint that avoids regrowth; the loop reads until end of file whatever fstat
  // reports.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() may overwrite errno, so it is saved first.
      int err = errno;
      ::close(fd);
      throw ReadIoError(os_error_text(err));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return parse_trace(bytes);
}

ParsedTrace parse_trace(const std::vector<std::uint8_t>& bytes) {
  ParsedTrace out;
  const std::size_t size = bytes.size();
  if (size < 4) throw ReadIoError(EOD);
  if (!std::equal(bytes.begin(), bytes.begin() + 4, "TLVK")) {
    std::string shown = "[";
    for (int i = 0; i < 4; ++i) shown += (i ? ", " : "") + std::to_string(bytes[i]);
    throw ReadIoError("bad trace magic: " + shown + "]");
  }
  if (size < 12) throw ReadIoError(EOD);
  out.ver = static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8);
  std::uint32_t count = le32(&bytes[8]);

  // Framing comes first: a short file fails before any body is decoded.
  // Every record takes at least its 4-byte length, so the file bounds what
  // a header count may reserve.
  std::size_t pos = 12;
  std::vector<std::pair<std::size_t, std::uint32_t>> bodies;
  bodies.reserve(std::min<std::size_t>(count, (size - pos) / 4));
  for (std::uint32_t r = 0; r < count; ++r) {
    // pos never passes size, so this subtraction cannot wrap, whereas pos + n could with a 32-bit
    // size_t.
    if (size - pos < 4) throw ReadIoError(EOD);
    std::uint32_t n = le32(&bytes[pos]);
    pos += 4;
    if (size - pos < n) throw ReadIoError(EOD);
    bodies.emplace_back(pos, n);
    pos += n;
  }
  out.events.reserve(bodies.size());
  for (auto [at, n] : bodies) {
    const std::uint8_t* body = bytes.data() + at;
    try {
      std::uint8_t kind = decode_kind(body, n);
      // Span closes (11) and unknown kinds are skipped, though their kind must still decode.
      if (kind == KIND_SPAN_OPEN) {
        out.spans.push_back(decode_span(body, n));
      } else if (kind >= KIND_INIT && kind <= KIND_EXIT) {
        out.events.push_back(decode_event(body, n));
      }
    } catch (const DecodeError& e) {
      throw DecodeError(std::string("msgpack decode failed: ") + e.what());
    }
  }
  return out;
}

}  // namespace tolvik::trace
