#pragma once
// The byte-budgeted result store, the handle everything reaches it through,
// and the one routine every stage run of the executor passes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "pipeline/cache_key.hpp"
#include "pipeline/lock.hpp"
#include "pipeline/output.hpp"
#include "pipeline/stage.hpp"

template <>
struct std::hash<tolvik::pipeline::CacheKey> {
  std::size_t operator()(const tolvik::pipeline::CacheKey& k) const noexcept { return std::hash<std::string>{}(k.tag); }
};

namespace tolvik::pipeline {

struct CacheEntry {
  Output value;
  std::uint64_t size_bytes = 0;
  std::uint64_t last_used = 0;
};

inline constexpr std::uint64_t kDefaultBudgetBytes = 268435456;

// Every operation is called with the cache lock held.
struct Cache {
  std::unordered_map<CacheKey, CacheEntry> entries;
  std::unordered_map<std::string, std::uint64_t> epochs;
  std::unordered_map<std::string, std::uint64_t> pins;
  std::unordered_map<std::string, std::uint64_t> fingerprints;
  std::uint64_t budget_bytes = 0;
  std::uint64_t used_bytes = 0;
  std::uint64_t tick = 0;

  std::uint64_t epoch(const std::string& key) const;
  void bump_epoch(const std::string& key);
  void pin(const std::string& key);
  void clear_pins() { pins.clear(); }
  bool pinned(const std::string& key) const;
  void set_fingerprint(const std::string& key, std::uint64_t token) { fingerprints[key] = token; }
  void remove_entry(const std::string& key);
  // Evicts the least recently used unpinned entry; false when there is none.
  bool evict_one();
  // Bytes held by pinned entries.
  std::uint64_t pinned_bytes() const;
  // Stamps an entry as just used.
  void touch(CacheEntry& e) { e.last_used = ++tick; }
  // Stores the budget and evicts while usage exceeds it and eviction succeeds.
  void set_budget(std::uint64_t budget);
  void clear();
  void clear_prefix(const std::string& prefix);
};

using CacheLock = PoisonLock<Cache>;

// A cheap handle: copies share one cache, which lives until the last handle.
class Pipeline {
 public:
  explicit Pipeline(std::uint64_t budget_bytes);
  static Pipeline default_pipeline() { return Pipeline(kDefaultBudgetBytes); }

  CacheLock& cache() const { return *cache_; }
  // Each returns false (doing nothing) when the cache lock is poisoned.
  bool clear_cache();
  bool clear_cache_prefix(const std::string& prefix);
  bool set_cache_budget_bytes(std::uint64_t budget);
  // Absent when the cache lock is poisoned.
  std::optional<std::uint64_t> cache_used_bytes() const;
  std::optional<std::uint64_t> cache_budget_bytes() const;

 private:
  std::shared_ptr<CacheLock> cache_;
};

// Runs one stage through the cache: restores a stored output, or runs the
// stage and stores what it produced when it fits.
StageOutcome dispatch_cached(StageCache& stage, Callbacks& callbacks, const Pipeline& pipeline,
                             const std::string& node_key, const Results& upstream, bool cacheable);

}  // namespace tolvik::pipeline
