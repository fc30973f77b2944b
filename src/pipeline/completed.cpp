/*
 * Turns a failure record into its text, filling in the key and both byte counts when the cache
 * budget was exceeded.
 */
#include "pipeline/completed.hpp"

namespace tolvik::pipeline {

std::string PipelineError::text() const {
  switch (kind) {
    case PipelineErrorKind::Cancelled:
      return "cancelled";
    case PipelineErrorKind::UpstreamFailed:
      return "upstream failed";
    case PipelineErrorKind::CacheBudgetExceeded:
      return "Cache budget exceeded: node '" + key + "' requires " + std::to_string(required_bytes) +
             " bytes but the cache budget is " + std::to_string(budget_bytes) +
             " bytes. Reduce scene complexity or increase the cache budget.";
    case PipelineErrorKind::CacheLockPoisoned:
      return "cache lock poisoned";
    // Leaves the switch, so the text is the message given to PipelineError::other.
    case PipelineErrorKind::Other:
      break;
  }
  return message;
}

}  // namespace tolvik::pipeline
