#pragma once
// Tracer: writes one trace file (12-byte header, length-prefixed records).
// A tracer without a path, or whose file could not be created, is disabled
// and ignores every call.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "trace/records.hpp"

namespace tolvik::trace {

// A record that could not be encoded or written; reaches Python as OSError.
class TraceIoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Tracer {
 public:
  static Tracer open(const std::optional<std::string>& path);
  Tracer(Tracer&& other) noexcept;
  Tracer& operator=(Tracer&&) = delete;
  Tracer(const Tracer&) = delete;
  ~Tracer();

  bool enabled() const { return fd_ >= 0; }
  // Why a path could not be created (empty when it was, or without a path).
  const std::string& open_error() const { return open_error_; }

  std::uint32_t enter(std::uint32_t parent, const std::string& source, const std::string& label,
                      std::optional<MetaMap> attrs);
  void exit(std::uint32_t id, const std::string& source);
  void init(std::uint32_t span, const std::string& source, const ToolSnapshot& tool, const ProgressSnapshot& progress,
            std::optional<MetaMap> meta);
  void move_point(std::uint32_t span, const std::string& source, std::uint8_t move_kind, const ToolSnapshot& tool,
                  std::optional<ProgressSnapshot> progress, std::optional<MetaMap> meta);
  void event(std::uint32_t span, const std::string& source, std::uint8_t kind, std::optional<ToolSnapshot> tool,
             std::optional<ProgressSnapshot> progress, std::optional<MetaMap> meta);
  // Flushes and patches the record count into the header; returns the I/O
  // error text when that fails (the drop then tries again).
  std::optional<std::string> finish();

 private:
  Tracer() = default;
  template <class Record>
  void write_record(const Record& r);
  bool write_all(const std::uint8_t* data, std::size_t n);
  bool buffered(const std::uint8_t* data, std::size_t n);
  bool flush();
  void close_file();

  int fd_ = -1;
  std::string open_error_;
  std::string io_error_;
  std::vector<std::uint8_t> buf_;
  std::vector<std::uint8_t> scratch_;
  std::uint32_t count_ = 0;
  bool finished_ = false;
  std::uint32_t next_span_ = 1;
  std::uint32_t next_seq_ = 0;
};

// The operating system's text for errno `err`, in the form "... (os error N)".
std::string os_error_text(int err);

}  // namespace tolvik::trace
