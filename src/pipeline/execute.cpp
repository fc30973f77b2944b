#include "pipeline/execute.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <unordered_set>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include "lib/pool.hpp"

namespace tolvik::pipeline {

namespace {

using State = std::shared_ptr<SharedState>;

std::uint64_t read_epoch(SharedState& s, const std::string& key) {
  auto g = s.pipeline.cache().lock();
  return g.poisoned() ? 0 : g->epoch(key);
}

// Delivers one completion for the first request of `key` and a copy for each
// later request with that key.
void deliver(SharedState& s, const std::string& key, std::uint64_t generation, const SharedOutput& output,
             const std::optional<PipelineError>& error) {
  s.on_completed(CompletedNode{key, generation, output, error});
  auto it = s.duplicates.find(key);
  if (it == s.duplicates.end()) return;
  for (std::uint64_t g : it->second) s.on_completed(CompletedNode{key, g, output, error});
}

void finish_bookkeeping(SharedState& s, const std::string& key) {
  s.progress.lock_or_panic()->erase(key);
  ++*s.completed.lock_or_panic();
  emit_batch_progress(s, "", key);
}

const std::vector<std::string>& dependents_of(SharedState& s, const std::string& key) {
  static const std::vector<std::string> none;
  auto it = s.dependents.find(key);
  return it == s.dependents.end() ? none : it->second;
}

// Decrements the counts of the dependents of `key`; returns those that reached 0.
std::vector<std::string> release_dependents(SharedState& s, const std::string& key) {
  std::vector<std::string> ready;
  auto g = s.remaining.lock_or_panic();
  for (const std::string& d : dependents_of(s, key)) {
    auto it = g->find(d);
    if (it == g->end() || it->second == 0) continue;
    if (--it->second == 0) ready.push_back(d);
  }
  return ready;
}

// Every dependent once, in first-naming order.
std::vector<std::string> distinct_dependents(SharedState& s, const std::string& key) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& d : dependents_of(s, key))
    if (seen.insert(d).second) out.push_back(d);
  return out;
}

// Fails the listed nodes and, depth first, every node that waits on them: a
// node that lost an input is failed at once, not left to run without it.
void propagate_failure(SharedState& s, std::vector<std::string> keys, const PipelineError& error) {
  for (const std::string& f : keys) {
    std::optional<NodeRequest> request;
    {
      auto g = s.pending.lock_or_panic();
      auto it = g->find(f);
      if (it == g->end()) continue;
      request.emplace(std::move(it->second));
      g->erase(it);
    }
    deliver(s, f, request->generation_id, nullptr, error);
    finish_bookkeeping(s, f);
    release_dependents(s, f);
    propagate_failure(s, distinct_dependents(s, f), error);
    // The request's stage never runs; it is destroyed here.
  }
}

void spawn_one(tbb::task_group& tg, const State& state, std::string key);

void run_job(tbb::task_group& tg, const State& state, const std::string& key) {
  SharedState& s = *state;
  std::optional<NodeRequest> request;
  {
    auto g = s.pending.lock_or_panic();
    auto it = g->find(key);
    if (it == g->end()) return;
    request.emplace(std::move(it->second));
    g->erase(it);
  }
  const std::uint64_t epoch_before = read_epoch(s, key);

  // A non-cacheable node whose inputs did not change is skipped only when it
  // has dependents and every one of them will be served from the cache: the
  // output of a node the caller receives directly is always produced.
  bool skipped = false;
  if (!request->cacheable) {
    auto g = s.pipeline.cache().lock();
    if (!g.poisoned()) {
      auto fp = g->fingerprints.find(key);
      const auto& deps = dependents_of(s, key);
      if (fp != g->fingerprints.end() && fp->second == request->version_token && !deps.empty()) {
        bool all = true;
        for (const std::string& d : deps) {
          auto served = s.served_from.find(d);
          if (served == s.served_from.end() || !served->second) {
            all = false;
            break;
          }
          auto e = g->entries.find(*served->second);
          if (e == g->entries.end()) {
            all = false;
            break;
          }
          g->touch(e->second);
        }
        if (all) {
          for (const std::string& d : deps) g->pin(d);
          skipped = true;
        }
      }
    }
  }

  StageOutcome outcome = PipelineError::other("not run");
  if (!skipped) {
    ProgressWrapper wrapper(key, *request->callbacks, s);
    // The stage reads a snapshot of its sources' outputs, taken under the
    // results lock and read after it is released.
    Results upstream;
    {
      std::vector<std::string> sources = request->stage.source_keys();
      auto g = s.results.lock_or_panic();
      for (const std::string& src : sources) {
        auto it = g->find(src);
        if (it != g->end()) upstream.emplace(src, it->second);
      }
    }
    auto bridge = request->stage.bridge();
    outcome = dispatch_cached(*bridge, wrapper, s.pipeline, key, upstream, request->cacheable);
  }
  const std::uint64_t epoch_after = read_epoch(s, key);

  bool succeeded = false;
  if (skipped) {
    succeeded = true;
    deliver(s, key, request->generation_id, nullptr, std::nullopt);
  } else if (epoch_after != epoch_before) {
    deliver(s, key, request->generation_id, nullptr, PipelineError::other("superseded"));
  } else if (auto* out = std::get_if<Output>(&outcome)) {
    if (!request->cacheable) {
      auto g = s.pipeline.cache().lock();
      if (!g.poisoned()) g->set_fingerprint(key, request->version_token);
    }
    SharedOutput shared(std::move(*out));
    s.results.lock_or_panic()->insert_or_assign(key, shared);
    succeeded = true;
    deliver(s, key, request->generation_id, shared, std::nullopt);
  } else {
    const PipelineError& e = std::get<PipelineError>(outcome);
    if (e.kind == PipelineErrorKind::Cancelled) s.cancelled.store(true);
    deliver(s, key, request->generation_id, nullptr, e);
  }
  finish_bookkeeping(s, key);
  std::vector<std::string> ready = release_dependents(s, key);
  if (succeeded) {
    for (std::string& d : ready) spawn_one(tg, state, std::move(d));
  } else {
    propagate_failure(s, distinct_dependents(s, key), PipelineError::upstream_failed());
  }
}

// Set while this thread runs a node's job (its stage, its completions).
thread_local int t_job_depth = 0;

void spawn_one(tbb::task_group& tg, const State& state, std::string key) {
  tg.run([&tg, state, key = std::move(key)] {
    struct Depth {
      Depth() { ++t_job_depth; }
      ~Depth() { --t_job_depth; }
    } depth;
    run_job(tg, state, key);
  });
}

void deliver_synthetic_completion(SharedState& s, const std::string& key, const PipelineError& error) {
  std::uint64_t generation = 0;
  {
    auto g = s.pending.lock_or_panic();
    auto it = g->find(key);
    if (it != g->end()) generation = it->second.generation_id;
  }
  deliver(s, key, generation, nullptr, error);
}

}  // namespace

bool ProgressWrapper::is_cancelled() {
  if (shared_.poll_from_jobs && !shared_.stop_requested.load(std::memory_order_relaxed)) {
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::int64_t next = shared_.next_poll.load(std::memory_order_relaxed);
    const std::int64_t interval = std::chrono::nanoseconds(kWaitPollInterval).count();
    if (now >= next && shared_.next_poll.compare_exchange_strong(next, now + interval) && shared_.poll_from_jobs())
      shared_.stop_requested.store(true);
  }
  return shared_.stop_requested.load(std::memory_order_relaxed) || inner_.is_cancelled();
}

void ProgressWrapper::report_progress(double fraction, std::string_view message) {
  inner_.report_progress(fraction, message);
  shared_.progress.lock_or_panic()->insert_or_assign(key_, fraction);
  emit_batch_progress(shared_, key_, message);
}

void emit_batch_progress(SharedState& s, std::string_view key, std::string_view message) {
  if (!s.on_batch_progress) return;
  double sum = 0.0;
  {
    auto g = s.progress.lock_or_panic();
    for (const auto& [k, f] : *g) sum += f;
  }
  std::size_t completed = *s.completed.lock_or_panic();
  double fraction = s.total == 0 ? 0.0 : std::min((sum + static_cast<double>(completed)) / s.total, 1.0);
  std::string label(key);
  if (!message.empty()) {
    label += '\t';
    label += message;
  }
  s.on_batch_progress(fraction, label);
}

ExecuteOutcome execute_stages(const Pipeline& pipeline, std::vector<NodeRequest> nodes, CompletionFn on_completed,
                              BatchProgressFn on_batch_progress, WaitPollFn poll) {
  if (nodes.empty()) {
    if (on_batch_progress) on_batch_progress(1.0, std::string());
    return ExecuteOutcome::Success;
  }
  {
    auto g = pipeline.cache().lock();
    if (!g.poisoned()) g->clear_pins();
  }
  auto state = std::make_shared<SharedState>(pipeline);
  SharedState& s = *state;
  s.on_completed = std::move(on_completed);
  s.on_batch_progress = std::move(on_batch_progress);
  std::vector<std::string> order;
  {
    auto pending = s.pending.lock_or_panic();
    pending->reserve(nodes.size());
    for (NodeRequest& r : nodes) {
      auto [it, fresh] = s.duplicates.try_emplace(r.key);
      if (!fresh) {
        it->second.push_back(r.generation_id);
        continue;
      }
      order.push_back(r.key);
      std::string key = r.key;
      pending->emplace(std::move(key), std::move(r));
    }
  }
  nodes.clear();
  s.total = order.size();
  {
    auto pending = s.pending.lock_or_panic();
    auto remaining = s.remaining.lock_or_panic();
    remaining->reserve(s.total);
    for (const std::string& k : order) {
      NodeRequest& r = pending->at(k);
      std::size_t count = 0;
      for (const std::string& src : r.stage.source_keys()) {
        if (!pending->contains(src)) continue;
        s.dependents[src].push_back(k);
        ++count;
      }
      (*remaining)[k] = count;
      s.served_from[k] = r.cacheable ? r.stage.bridge()->cache_key(k) : std::nullopt;
    }
  }
  s.results.lock_or_panic()->reserve(s.total);
  s.progress.lock_or_panic()->reserve(s.total);
  std::vector<std::string> roots;
  {
    auto remaining = s.remaining.lock_or_panic();
    for (const std::string& k : order)
      if (remaining->at(k) == 0) roots.push_back(k);
  }

  // Spawns the roots and waits for every job; a panic of a job is kept.
  const auto run_scope = [state, roots = std::move(roots)]() -> std::exception_ptr {
    std::exception_ptr error;
    tbb::task_group tg;
    try {
      for (const std::string& r : roots) spawn_one(tg, state, r);
    } catch (...) {
      error = std::current_exception();
    }
    try {
      tg.wait();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    return error;
  };
  if (t_job_depth > 0) {
    // Called from a node's job, on a pool worker: waiting for the pool could
    // wait for this very thread. Isolated, the thread runs only this run's
    // jobs meanwhile: a job of the outer run would call the host's callback
    // again on a thread whose callback has not returned (and may hold a lock).
    s.poll_from_jobs = std::move(poll);
    std::exception_ptr error;
    tbb::this_task_arena::isolate([&] { error = run_scope(); });
    if (error) std::rethrow_exception(error);
  } else {
    // The scope runs as one task of the pool; the caller does not take part in
    // it, so that it stays free to poll (a stage it ran itself would keep it
    // from noticing a signal until that stage ended).
    struct Scope {
      std::mutex m;
      std::condition_variable cv;
      bool done = false;
      std::exception_ptr error;  // a panic of a job, re-raised to the caller
    };
    auto scope = std::make_shared<Scope>();
    lib::PoolUse use;  // until the scope is done
    use.arena().enqueue([scope, run_scope] {
      std::exception_ptr error = run_scope();
      std::lock_guard lock(scope->m);
      scope->done = true;
      scope->error = error;
      scope->cv.notify_all();
    });
    {
      std::unique_lock lock(scope->m);
      while (!scope->done) {
        if (poll && !s.stop_requested.load()) {
          lock.unlock();
          const bool stop = poll();
          lock.lock();
          if (stop) s.stop_requested.store(true);
        }
        scope->cv.wait_for(lock, kWaitPollInterval, [&] { return scope->done; });
      }
    }
    if (scope->error) std::rethrow_exception(scope->error);
  }

  std::vector<std::string> never_started;
  {
    auto g = s.pending.lock_or_panic();
    for (const std::string& k : order)
      if (g->contains(k)) never_started.push_back(k);
  }
  for (const std::string& k : never_started)
    deliver_synthetic_completion(s, k, PipelineError::other("unsatisfiable dependency"));
  if (s.on_batch_progress) s.on_batch_progress(1.0, std::string());
  return s.cancelled.load() ? ExecuteOutcome::Cancelled : ExecuteOutcome::Success;
}

}  // namespace tolvik::pipeline
