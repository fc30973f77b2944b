#pragma once
// The executor: one list of node requests run as a dependency graph on the
// process-wide worker pool, through one pipeline's result cache, with one
// completion delivered for every request.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pipeline/cache.hpp"
#include "pipeline/callbacks.hpp"
#include "pipeline/completed.hpp"
#include "pipeline/lock.hpp"
#include "pipeline/request.hpp"

namespace tolvik::pipeline {

// Must be callable from any thread, also concurrently.
using CompletionFn = std::function<void(CompletedNode)>;
using BatchProgressFn = std::function<void(double, const std::string&)>;
// Called by the waiting caller about every kWaitPollInterval while the run is
// open (a host checks its signals there); true stops the run: from then on
// every node's is_cancelled answers true. Must not throw.
using WaitPollFn = std::function<bool()>;
inline constexpr std::chrono::milliseconds kWaitPollInterval{50};

enum class ExecuteOutcome : std::uint8_t { Success = 0, Cancelled = 1 };

struct SharedState {
  // Fixed before the first job; read without a lock.
  std::unordered_map<std::string, std::vector<std::string>> dependents;
  std::unordered_map<std::string, std::vector<std::uint64_t>> duplicates;
  // The cache key a node's output is served from, for cacheable nodes.
  std::unordered_map<std::string, std::optional<CacheKey>> served_from;
  Pipeline pipeline;
  CompletionFn on_completed;
  PoisonLock<std::unordered_map<std::string, NodeRequest>> pending;
  PoisonLock<std::unordered_map<std::string, std::size_t>> remaining;
  PoisonLock<Results> results;
  PoisonLock<std::unordered_map<std::string, double>> progress;
  PoisonLock<std::size_t> completed;
  BatchProgressFn on_batch_progress;  // empty when absent
  std::size_t total = 0;
  std::atomic<bool> cancelled{false};
  // Set when the caller's wait poll asked the run to stop.
  std::atomic<bool> stop_requested{false};
  // A run opened on a pool worker: no caller is free to poll, so the nodes'
  // cancellation checks call the poll instead, one at a time, about every
  // kWaitPollInterval (steady-clock nanoseconds of the next one).
  WaitPollFn poll_from_jobs;
  std::atomic<std::int64_t> next_poll{0};

  explicit SharedState(Pipeline p) : pipeline(std::move(p)) {}
};

// The executor's callbacks for one node run: forwards to the node's own and
// feeds the batch progress.
class ProgressWrapper final : public Callbacks {
 public:
  ProgressWrapper(std::string key, Callbacks& inner, SharedState& shared)
      : key_(std::move(key)), inner_(inner), shared_(shared) {}
  void report_progress(double fraction, std::string_view message) override;
  bool is_cancelled() override;
  void emit_chunk(Output chunk) override { inner_.emit_chunk(std::move(chunk)); }

 private:
  std::string key_;
  Callbacks& inner_;
  SharedState& shared_;
};

// Blocks until every job has finished and every completion was delivered.
// Call it without the interpreter lock held. The jobs run on the pool's
// workers only: the caller just waits, polling `poll` when one is given. A
// caller inside a node's job (a completion callback starting another run)
// takes part in the run instead, so that a pool with every worker busy still
// finishes it.
ExecuteOutcome execute_stages(const Pipeline& pipeline, std::vector<NodeRequest> nodes, CompletionFn on_completed,
                              BatchProgressFn on_batch_progress = {}, WaitPollFn poll = {});

void emit_batch_progress(SharedState& shared, std::string_view key, std::string_view message);

}  // namespace tolvik::pipeline
