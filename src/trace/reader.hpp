#pragma once
// Reading a trace file into its span and event records.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "trace/records.hpp"

namespace tolvik::trace {

// The file could not be read or ends early; reaches Python as OSError.
class ReadIoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ParsedTrace {
  std::uint16_t ver = 0;
  std::vector<SpanRecord> spans;   // span-open records, in file order
  std::vector<TraceEvent> events;  // event records (kinds 12-15), in file order
};

// Reads and decodes a whole file. ReadIoError for I/O and framing faults,
// DecodeError (prefixed "msgpack decode failed: ") for undecodable bodies.
ParsedTrace read_trace_file(const std::string& path);
ParsedTrace parse_trace(const std::vector<std::uint8_t>& bytes);

}  // namespace tolvik::trace
