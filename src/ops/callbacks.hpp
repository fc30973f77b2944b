#pragma once
// How long operations report progress, poll for cancellation and stream
// chunks of output. Cancellation is cooperative: the operation polls.
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvik::ops {

// One streamed chunk; the host receives (first, second, text) in that order.
struct ChunkPayload {
  std::string text;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};

class Callbacks {
 public:
  virtual ~Callbacks() = default;
  // fraction 0.0 to 1.0 of the work done.
  virtual void report_progress(double fraction, std::string_view message) = 0;
  virtual bool is_cancelled() = 0;
  // The listener owns the payload; by default it is released unread.
  virtual void emit_chunk(ChunkPayload payload) { (void)payload; }
};

// For callers that listen to nothing; stateless, safe from any thread.
class NoCallbacks final : public Callbacks {
 public:
  void report_progress(double, std::string_view) override {}
  bool is_cancelled() override { return false; }
};

}  // namespace tolvik::ops
