#pragma once
// MessagePack encoding and decoding of trace records. Records are maps keyed
// by field name with absent optional fields left out; the decoder also takes
// keys as bin or field index, snapshots as arrays, and bounds nesting.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "trace/records.hpp"

namespace tolvik::trace {

// A body that cannot be decoded; what() is the decoder's description.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Maps and arrays nested deeper than this, the record's own map being the
// first level, are refused.
inline constexpr int MAX_DEPTH = 1023;

void encode(const SpanRecord& r, std::vector<std::uint8_t>& out);
void encode(const TraceEvent& e, std::vector<std::uint8_t>& out);

// The kind of a body alone (every other entry skipped).
std::uint8_t decode_kind(const std::uint8_t* data, std::size_t size);
SpanRecord decode_span(const std::uint8_t* data, std::size_t size);
TraceEvent decode_event(const std::uint8_t* data, std::size_t size);

}  // namespace tolvik::trace
