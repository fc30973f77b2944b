/*
 * Writes trace records to a file through an 8 KiB buffer. Each public record call builds a
 * SpanRecord or TraceEvent and passes it to write_record, which encodes it into scratch_ and sends
 * a 4-byte length and then the body through buffered, flush and write_all. The header goes out
 * with a count of zero, and finish or the destructor later seeks back to fill in count_. No record
 * may follow a successful finish, because the file position is then just behind the count.
 */
#include "trace/writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "trace/msgpack.hpp"

namespace tolvik::trace {

namespace {
constexpr std::size_t BUFFER_SIZE = 8192;
}

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

Tracer Tracer::open(const std::optional<std::string>& path) {
  Tracer t;
  if (!path) return t;
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Failure does not throw: fd_ stays -1, so the tracer is disabled and open_error() tells why.
    t.open_error_ = os_error_text(errno);
    return t;
  }
  t.fd_ = fd;
  t.buf_.reserve(BUFFER_SIZE);
  // Magic, version 3 as a little-endian 16-bit number, two zero bytes, then the record count at
  // byte 8.
  const std::uint8_t header[12] = {'T', 'L', 'V', 'K', 3, 0, 0, 0, 0, 0, 0, 0};
  t.buf_.insert(t.buf_.end(), header, header + 12);
  return t;
}

Tracer::Tracer(Tracer&& o) noexcept
    : fd_(o.fd_),
      open_error_(std::move(o.open_error_)),
      buf_(std::move(o.buf_)),
      count_(o.count_),
      finished_(o.finished_),
      next_span_(o.next_span_),
      next_seq_(o.next_seq_) {
  // Ownership of the descriptor moves; otherwise both destructors would close it.
  o.fd_ = -1;
}

bool Tracer::write_all(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      io_error_ = os_error_text(errno);
      return false;
    }
    // Without this check a write that makes no progress would loop forever.
    if (w == 0) {
      io_error_ = "failed to write whole buffer";
      return false;
    }
    data += w, n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool Tracer::flush() {
  if (buf_.empty()) return true;
  bool ok = write_all(buf_.data(), buf_.size());
  buf_.clear();
  return ok;
}

bool Tracer::buffered(const std::uint8_t* data, std::size_t n) {
  // With 8000 bytes waiting, 300 more would exceed 8192, so the old ones go out first. This also
  // keeps the file in order when a large block bypasses the buffer below.
  if (buf_.size() + n > BUFFER_SIZE && !flush()) return false;
  if (n >= BUFFER_SIZE) return write_all(data, n);
  buf_.insert(buf_.end(), data, data + n);
  return true;
}

template <class Record>
void Tracer::write_record(const Record& r) {
  scratch_.clear();
  try {
    encode(r, scratch_);
  } catch (const std::bad_alloc& e) {
    throw TraceIoError(std::string("failed to serialize trace record: ") + e.what());
  }
  auto n = static_cast<std::uint32_t>(scratch_.size());
  const std::uint8_t len[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  if (!buffered(len, 4) || !buffered(scratch_.data(), scratch_.size()))
    throw TraceIoError("failed to write trace record: " + io_error_);
  // Counted only once both the length and the body were accepted.
  ++count_;
}

std::uint32_t Tracer::enter(std::uint32_t parent, const std::string& source, const std::string& label,
                            std::optional<MetaMap> attrs) {
  if (!enabled()) return 0;
  // Ids start at 1, which leaves 0 for the disabled tracer's answer.
  std::uint32_t id = next_span_++;
  write_record(SpanRecord{KIND_SPAN_OPEN, id, parent, source, label, std::move(attrs)});
  return id;
}

void Tracer::exit(std::uint32_t id, const std::string& source) {
  if (!enabled()) return;
  write_record(SpanRecord{KIND_SPAN_CLOSE, id, 0, source, {}, std::nullopt});
}

void Tracer::init(std::uint32_t span, const std::string& source, const ToolSnapshot& tool,
                  const ProgressSnapshot& progress, std::optional<MetaMap> meta) {
  if (!enabled()) return;
  // next_seq_ is shared by init, move_point and event, so seq gives their common order.
  write_record(TraceEvent{KIND_INIT, next_seq_++, span, source, std::nullopt, tool, progress, std::move(meta)});
}

void Tracer::move_point(std::uint32_t span, const std::string& source, std::uint8_t move_kind,
                        const ToolSnapshot& tool, std::optional<ProgressSnapshot> progress,
                        std::optional<MetaMap> meta) {
  if (!enabled()) return;
  write_record(TraceEvent{KIND_MOVE, next_seq_++, span, source, move_kind, tool, progress, std::move(meta)});
}

void Tracer::event(std::uint32_t span, const std::string& source, std::uint8_t kind,
                   std::optional<ToolSnapshot> tool, std::optional<ProgressSnapshot> progress,
                   std::optional<MetaMap> meta) {
  if (!enabled()) return;
  write_record(TraceEvent{kind, next_seq_++, span, source, std::nullopt, tool, progress, std::move(meta)});
}

std::optional<std::string> Tracer::finish() {
  if (!enabled() || finished_) return std::nullopt;
  // Pending records must reach the file before the seek, or they would land on the header.
  if (!flush()) return io_error_;
  if (::lseek(fd_, 8, SEEK_SET) < 0) return os_error_text(errno);
  const std::uint8_t c[4] = {static_cast<std::uint8_t>(count_), static_cast<std::uint8_t>(count_ >> 8),
                             static_cast<std::uint8_t>(count_ >> 16), static_cast<std::uint8_t>(count_ >> 24)};
  if (!buffered(c, 4) || !flush()) return io_error_;
  // Set only on success, so the destructor repeats the patch after a failure.
  finished_ = true;
  return std::nullopt;
}

void Tracer::close_file() {
  // Results are ignored here: this runs in the destructor, which has no caller to tell.
  if (!finished_) {
    flush();
    if (::lseek(fd_, 8, SEEK_SET) >= 0) {
      const std::uint8_t c[4] = {static_cast<std::uint8_t>(count_), static_cast<std::uint8_t>(count_ >> 8),
                                 static_cast<std::uint8_t>(count_ >> 16), static_cast<std::uint8_t>(count_ >> 24)};
      buffered(c, 4);
    }
  }
  flush();
  ::close(fd_);
  fd_ = -1;
}

Tracer::~Tracer() {
  if (fd_ >= 0) close_file();
}

}  // namespace tolvik::trace
