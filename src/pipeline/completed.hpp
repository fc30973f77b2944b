#pragma once
// The completion record delivered for every node, and the failure kinds.
#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/output.hpp"

namespace tolvik::pipeline {

enum class PipelineErrorKind : std::uint8_t {
  Cancelled = 0,
  UpstreamFailed = 1,
  CacheBudgetExceeded = 2,
  CacheLockPoisoned = 3,
  Other = 4,
};

struct PipelineError {
  PipelineErrorKind kind = PipelineErrorKind::Other;
  std::string key;      // CacheBudgetExceeded: the cache key's text
  std::uint64_t required_bytes = 0;
  std::uint64_t budget_bytes = 0;
  std::string message;  // Other

  static PipelineError cancelled() { return {PipelineErrorKind::Cancelled, {}, 0, 0, {}}; }
  static PipelineError upstream_failed() { return {PipelineErrorKind::UpstreamFailed, {}, 0, 0, {}}; }
  static PipelineError cache_lock_poisoned() { return {PipelineErrorKind::CacheLockPoisoned, {}, 0, 0, {}}; }
  static PipelineError other(std::string message) { return {PipelineErrorKind::Other, {}, 0, 0, std::move(message)}; }

  // The fixed text form.
  std::string text() const;
};

struct CompletedNode {
  std::string key;
  std::uint64_t generation_id = 0;
  SharedOutput output;                 // null unless the node succeeded
  std::optional<PipelineError> error;  // present exactly when it failed
};

}  // namespace tolvik::pipeline
