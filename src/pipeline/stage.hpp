#pragma once
// The two stage interfaces, the stage union of a node and the bridge through
// which the cache treats both alike.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pipeline/cache_key.hpp"
#include "pipeline/callbacks.hpp"
#include "pipeline/completed.hpp"
#include "pipeline/output.hpp"

namespace tolvik::pipeline {

// An output, or the failure of the stage.
using StageOutcome = std::variant<Output, PipelineError>;
// What to store for an output and the bytes it counts against the budget.
using CacheEntryValue = std::pair<Output, std::uint64_t>;

// What a compute stage's run receives.
struct ComputeCtx {
  Callbacks& callbacks;
  const Results& results;
};

class Compute {
 public:
  virtual ~Compute() = default;
  virtual StageOutcome run(ComputeCtx& ctx) = 0;
  virtual std::vector<std::string> source_keys() const = 0;
  virtual std::optional<CacheKey> cache_key(const std::string& node_key) const = 0;
  virtual StageOutcome restore_from_cache(const Any& stored) = 0;
  virtual std::optional<CacheEntryValue> prepare_cache_entry(const Any& output) = 0;
  virtual std::string name() const = 0;
};

class Aggregate {
 public:
  virtual ~Aggregate() = default;
  virtual StageOutcome run(Callbacks& callbacks, const Results& results) = 0;
  virtual std::vector<std::string> source_keys() const = 0;
  virtual std::optional<CacheKey> cache_key(const std::string& node_key) const = 0;
  virtual StageOutcome restore_from_cache(const Any& stored) = 0;
  virtual std::optional<CacheEntryValue> prepare_cache_entry(const Any& output) = 0;
  virtual std::string name() const = 0;
};

// The cache's view of either stage kind.
class StageCache {
 public:
  virtual ~StageCache() = default;
  virtual std::optional<CacheKey> cache_key(const std::string& node_key) const = 0;
  virtual StageOutcome restore_from_cache(const Any& stored) = 0;
  virtual StageOutcome run(Callbacks& callbacks, const Results& results) = 0;
  virtual std::optional<CacheEntryValue> prepare_cache_entry(const Any& output) = 0;
};

class ComputeCache final : public StageCache {
 public:
  explicit ComputeCache(Compute& stage) : stage_(stage) {}
  std::optional<CacheKey> cache_key(const std::string& k) const override { return stage_.cache_key(k); }
  StageOutcome restore_from_cache(const Any& s) override { return stage_.restore_from_cache(s); }
  StageOutcome run(Callbacks& cb, const Results& r) override {
    ComputeCtx ctx{cb, r};
    return stage_.run(ctx);
  }
  std::optional<CacheEntryValue> prepare_cache_entry(const Any& o) override { return stage_.prepare_cache_entry(o); }

 private:
  Compute& stage_;
};

class AggregateCache final : public StageCache {
 public:
  explicit AggregateCache(Aggregate& stage) : stage_(stage) {}
  std::optional<CacheKey> cache_key(const std::string& k) const override { return stage_.cache_key(k); }
  StageOutcome restore_from_cache(const Any& s) override { return stage_.restore_from_cache(s); }
  StageOutcome run(Callbacks& cb, const Results& r) override { return stage_.run(cb, r); }
  std::optional<CacheEntryValue> prepare_cache_entry(const Any& o) override { return stage_.prepare_cache_entry(o); }

 private:
  Aggregate& stage_;
};

// The stage of one node: a compute leaf or an aggregate interior node.
struct StageSpec {
  std::variant<std::unique_ptr<Compute>, std::unique_ptr<Aggregate>> stage;

  static StageSpec compute(std::unique_ptr<Compute> c) { return {std::move(c)}; }
  static StageSpec aggregate(std::unique_ptr<Aggregate> a) { return {std::move(a)}; }
  std::vector<std::string> source_keys() const;
  // The bridge over the held stage; lives no longer than this spec.
  std::unique_ptr<StageCache> bridge();
};

}  // namespace tolvik::pipeline
