/*
 * Keeps stage outputs in a map whose byte total is held against a budget, evicting by least recent
 * use and sparing pinned entries. Code that adds or removes an entry must adjust used_bytes under
 * the same lock, since eviction and the fit test rely on it. Pipeline's cache calls take that lock
 * and give up if it is poisoned. dispatch_cached takes it once to look up and again to store,
 * leaving it free while the stage runs.
 */
#include "pipeline/cache.hpp"

#include <cstdio>

namespace tolvik::pipeline {

// An unknown key reads as 0 and is not inserted. run_job compares the values around a stage run
// and delivers the result as superseded if they differ.
std::uint64_t Cache::epoch(const std::string& key) const {
  auto it = epochs.find(key);
  return it == epochs.end() ? 0 : it->second;
}

void Cache::bump_epoch(const std::string& key) { ++epochs[key]; }

void Cache::pin(const std::string& key) { ++pins[key]; }

bool Cache::pinned(const std::string& key) const {
  auto it = pins.find(key);
  return it != pins.end() && it->second != 0;
}

void Cache::remove_entry(const std::string& key) {
  auto it = entries.find(CacheKey{key});
  if (it != entries.end()) {
    used_bytes -= it->second.size_bytes;
    entries.erase(it);
  }
  fingerprints.erase(key);
}

bool Cache::evict_one() {
  auto victim = entries.end();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    // With stamps 5, 2 and 9 and the entry stamped 2 pinned, the one stamped 5 goes.
    if (pinned(it->first.tag)) continue;
    if (victim == entries.end() || it->second.last_used < victim->second.last_used) victim = it;
  }
  if (victim == entries.end()) return false;
  used_bytes -= victim->second.size_bytes;
  entries.erase(victim);
  return true;
}

std::uint64_t Cache::pinned_bytes() const {
  std::uint64_t sum = 0;
  if (pins.empty()) return 0;
  for (const auto& [k, e] : entries)
    if (pinned(k.tag)) sum += e.size_bytes;
  return sum;
}

void Cache::set_budget(std::uint64_t budget) {
  budget_bytes = budget;
  while (used_bytes > budget_bytes && evict_one()) {
  }
}

void Cache::clear() {
  // Epochs stay, because resetting them could make a job in progress see a changed epoch and drop
  // its output.
  entries.clear();
  used_bytes = 0;
  fingerprints.clear();
}

void Cache::clear_prefix(const std::string& prefix) {
  // Keys are collected first because remove_entry erases from the map being walked, which would
  // invalidate the loop's iterator.
  std::vector<std::string> keys;
  for (const auto& [k, e] : entries)
    if (k.tag.compare(0, prefix.size(), prefix) == 0) keys.push_back(k.tag);
  for (const auto& k : keys) remove_entry(k);
}

Pipeline::Pipeline(std::uint64_t budget_bytes) : cache_(std::make_shared<CacheLock>()) {
  auto g = cache_->lock();
  g->budget_bytes = budget_bytes;
}

bool Pipeline::clear_cache() {
  auto g = cache_->lock();
  if (g.poisoned()) return false;
  g->clear();
  return true;
}

bool Pipeline::clear_cache_prefix(const std::string& prefix) {
  auto g = cache_->lock();
  if (g.poisoned()) return false;
  g->clear_prefix(prefix);
  return true;
}

bool Pipeline::set_cache_budget_bytes(std::uint64_t budget) {
  auto g = cache_->lock();
  if (g.poisoned()) return false;
  g->set_budget(budget);
  return true;
}

std::optional<std::uint64_t> Pipeline::cache_used_bytes() const {
  auto g = cache_->lock();
  if (g.poisoned()) return std::nullopt;
  return g->used_bytes;
}

std::optional<std::uint64_t> Pipeline::cache_budget_bytes() const {
  auto g = cache_->lock();
  if (g.poisoned()) return std::nullopt;
  return g->budget_bytes;
}

StageOutcome dispatch_cached(StageCache& stage, Callbacks& callbacks, const Pipeline& pipeline,
                             const std::string& node_key, const Results& upstream, bool cacheable) {
  std::optional<CacheKey> key = stage.cache_key(node_key);
  const bool use_cache = cacheable && key.has_value();
  if (use_cache) {
    // The lock stays held through the restore, so no other thread can evict the entry while it is
    // being read.
    auto g = pipeline.cache().lock();
    if (g.poisoned()) return PipelineError::cache_lock_poisoned();
    auto it = g->entries.find(*key);
    if (it != g->entries.end()) {
      g->touch(it->second);
      StageOutcome restored = stage.restore_from_cache(*it->second.value);
      if (std::holds_alternative<Output>(restored)) return restored;
      // A failed restore is no failure of the node: run it instead.
    }
  }
  StageOutcome out = stage.run(callbacks, upstream);
  if (!use_cache || !std::holds_alternative<Output>(out)) return out;

  std::optional<CacheEntryValue> prepared = stage.prepare_cache_entry(*std::get<Output>(out));
  if (!prepared) return out;
  auto& [value, size] = *prepared;
  auto g = pipeline.cache().lock();
  if (g.poisoned()) return out;
  Cache& c = *g;
  // The lock was free during the run, so another thread may have stored this key meanwhile. Its
  // size comes off first, or the replacement would be counted twice.
  auto old = c.entries.find(*key);
  if (old != c.entries.end()) {
    c.used_bytes -= old->second.size_bytes;
    c.entries.erase(old);
  }
  // An entry that cannot fit beside the pinned bytes would only empty the
  // cache in vain: evict nothing and hand the output back uncached.
  const bool fits_now = size <= c.budget_bytes && c.used_bytes <= c.budget_bytes - size;
  const std::uint64_t pinned = fits_now ? 0 : c.pinned_bytes();
  // Pinned bytes are tested first so the subtraction cannot wrap. With budget 100, pinned 30 and
  // used 90, size 80 exceeds 70 and is refused, while size 60 passes and the loop below evicts
  // until used is at most 40.
  if (!fits_now && (pinned > c.budget_bytes || size > c.budget_bytes - pinned)) {
    std::fprintf(stderr,
                 "[tolvik] CACHE insert FAILED (eviction could not free enough) key=%s size=%llu used=%llu "
                 "budget=%llu entries=%llu\n",
                 key->tag.c_str(), static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(c.used_bytes), static_cast<unsigned long long>(c.budget_bytes),
                 static_cast<unsigned long long>(c.entries.size()));
    return out;
  }
  while (c.used_bytes + size > c.budget_bytes) c.evict_one();
  CacheEntry entry{std::move(value), size, 0};
  c.touch(entry);
  c.used_bytes += size;
  c.entries.insert_or_assign(*key, std::move(entry));
  return out;
}

}  // namespace tolvik::pipeline
