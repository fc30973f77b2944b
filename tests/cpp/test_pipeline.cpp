// The pipeline runtime where Python cannot reach it: the poisoned cache lock,
// a panic inside a job, and executions racing on one cache.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/panic.hpp"
#include "pipeline/cache.hpp"
#include "pipeline/execute.hpp"

using namespace tolvik::pipeline;

namespace {

// A stage producing an int: its own value plus the sum of its sources'.
struct IntStage final : Compute {
  int value = 0;
  std::vector<std::string> sources;
  // The byte count reported to the cache, chosen freely by a test to steer the budget; it is not
  // measured from the stored int.
  std::uint64_t size = 8;
  bool throw_on_run = false;
  bool throw_on_restore = false;
  // Optional run counter, skipped when null. It is atomic because stages of one or several
  // executions may raise it from different threads.
  std::atomic<int>* runs = nullptr;

  StageOutcome run(ComputeCtx& ctx) override {
    if (runs) ++*runs;
    if (throw_on_run) throw tolvik::lib::Panic("stage broke");
    int sum = value;
    for (const auto& s : sources) {
      auto it = ctx.results.find(s);
      // A source absent from the results becomes an error outcome and not an exception, so it
      // travels the same way as other stage errors.
      if (it == ctx.results.end()) return PipelineError::other("missing dependency: " + s);
      sum += *downcast<int>(it->second.get());
    }
    return box(sum);
  }
  std::vector<std::string> source_keys() const override { return sources; }
  // The cache key is the node key itself, so nodes with equal keys share one entry even when their
  // values differ.
  std::optional<CacheKey> cache_key(const std::string& k) const override { return CacheKey{k}; }
  StageOutcome restore_from_cache(const Any& stored) override {
    if (throw_on_restore) throw std::runtime_error("restore broke");
    return box(*downcast<int>(&stored));
  }
  std::optional<CacheEntryValue> prepare_cache_entry(const Any& out) override {
    return CacheEntryValue{box(*downcast<int>(&out)), size};
  }
  std::string name() const override { return "int"; }
};

NodeRequest node(std::string key, int value, std::vector<std::string> sources = {}, std::atomic<int>* runs = nullptr,
                 std::uint64_t size = 8) {
  auto s = std::make_unique<IntStage>();
  s->value = value;
  s->sources = std::move(sources);
  s->runs = runs;
  s->size = size;
  NodeRequest r;
  r.key = std::move(key);
  r.stage = StageSpec::compute(std::move(s));
  return r;
}

// Gathers completions under a lock, so they may arrive from several threads. The returned function
// captures this object by address, so the object must stay alive and in place until the execution
// has returned.
struct Collected {
  std::mutex m;
  std::vector<CompletedNode> all;
  CompletionFn fn() {
    return [this](CompletedNode n) {
      std::lock_guard<std::mutex> g(m);
      all.push_back(std::move(n));
    };
  }
};

}  // namespace

TEST(PipelineCache, PoisonedLockIsReportedNotHidden) {
  Pipeline p(1024);
  auto stage = std::make_unique<IntStage>();
  // This reference stays valid because the unique_ptr keeps the stage alive; flags set through it
  // take effect in later dispatches over the same bridge.
  IntStage& s = *stage;
  ComputeCache bridge(s);
  NoCallbacks cb;
  Results none;
  // The first dispatch finds nothing under "k", runs the stage and stores an entry of 8 bytes.
  // Without that entry the throwing restore below would not be reached.
  ASSERT_TRUE(std::holds_alternative<Output>(dispatch_cached(bridge, cb, p, "k", none, true)));
  EXPECT_EQ(p.cache_used_bytes(), std::optional<std::uint64_t>(8));
  // A restore that throws under the cache lock poisons it.
  s.throw_on_restore = true;
  EXPECT_THROW(dispatch_cached(bridge, cb, p, "k", none, true), std::runtime_error);
  // From here on the cache calls signal the poisoned lock through an empty optional or false, and
  // do not throw.
  EXPECT_FALSE(p.cache_used_bytes().has_value());
  EXPECT_FALSE(p.cache_budget_bytes().has_value());
  EXPECT_FALSE(p.clear_cache());
  EXPECT_FALSE(p.clear_cache_prefix(""));
  EXPECT_FALSE(p.set_cache_budget_bytes(0));
  s.throw_on_restore = false;
  StageOutcome again = dispatch_cached(bridge, cb, p, "k", none, true);
  ASSERT_TRUE(std::holds_alternative<PipelineError>(again));
  EXPECT_EQ(std::get<PipelineError>(again).text(), "cache lock poisoned");
  // Nodes that do not look up the cache still run, and execute goes on.
  StageOutcome uncached = dispatch_cached(bridge, cb, p, "k", none, false);
  EXPECT_TRUE(std::holds_alternative<Output>(uncached));
  Collected got;
  execute_stages(p, [] {
    std::vector<NodeRequest> v;
    v.push_back(node("a", 1));
    return v;
  }(), got.fn());
  ASSERT_EQ(got.all.size(), 1u);
  // The execution itself does not throw: the node is completed with an error of its own kind.
  EXPECT_EQ(got.all[0].error->kind, PipelineErrorKind::CacheLockPoisoned);
}

TEST(PipelineCache, OversizedEntryEvictsNothingAndKeepsTheOutput) {
  Pipeline p(100);
  NoCallbacks cb;
  Results none;
  IntStage small;
  small.size = 60;
  ComputeCache small_bridge(small);
  ASSERT_TRUE(std::holds_alternative<Output>(dispatch_cached(small_bridge, cb, p, "small", none, true)));
  {
    // The inner scope releases the guard before the next dispatch, which needs the same lock. The
    // pin keeps the 60 bytes from being evicted.
    auto g = p.cache().lock();
    g->pin("small");
  }
  IntStage big;
  big.value = 7;
  big.size = 41;  // fits the budget, not beside the 60 pinned bytes
  ComputeCache big_bridge(big);
  // 60 + 41 = 101 is one byte over the budget of 100, and the pinned entry cannot make room. The
  // new entry is therefore not stored, but the caller still gets the computed 7.
  StageOutcome out = dispatch_cached(big_bridge, cb, p, "big", none, true);
  ASSERT_TRUE(std::holds_alternative<Output>(out));
  EXPECT_EQ(*downcast<int>(std::get<Output>(out).get()), 7);
  auto g = p.cache().lock();
  EXPECT_EQ(g->entries.size(), 1u);
  EXPECT_EQ(g->used_bytes, 60u);
}

TEST(PipelineExecute, PanicInJobReachesTheCaller) {
  Pipeline p(1 << 20);
  std::vector<NodeRequest> v;
  v.push_back(node("a", 1));
  auto bad = std::make_unique<IntStage>();
  bad->throw_on_run = true;
  NodeRequest r;
  r.key = "bad";
  r.stage = StageSpec::compute(std::move(bad));
  v.push_back(std::move(r));
  Collected got;
  // A panic is rethrown from execute_stages to its caller, unlike an error returned by a stage,
  // which ends up in that node's completion.
  EXPECT_THROW(execute_stages(p, std::move(v), got.fn()), tolvik::lib::Panic);
}

TEST(PipelineExecute, WideFanDeliversExactlyOneCompletionPerRequest) {
  // Many roots completing at once race on the remaining counts of one sink
  // and on the results map; duplicates ride along.
  Pipeline p(1 << 20);
  std::vector<NodeRequest> v;
  std::vector<std::string> keys;
  std::atomic<int> runs{0};
  for (int i = 0; i < 2000; ++i) {
    keys.push_back("n" + std::to_string(i));
    v.push_back(node(keys.back(), 1, {}, &runs));
    // The duplicate has the same key but another generation and the value 1000. If one of them ran
    // in place of its original, the sink's sum would come out 999 too high.
    NodeRequest dup = node(keys.back(), 1000, {}, &runs);
    dup.generation_id = 1;
    v.push_back(std::move(dup));
  }
  v.push_back(node("sink", 0, keys, &runs));
  Collected got;
  std::atomic<int> batches{0};
  double last = -1;
  ASSERT_EQ(execute_stages(p, std::move(v), got.fn(), [&](double f, const std::string&) {
              ++batches;
              last = f;
            }),
            ExecuteOutcome::Success);
  // 2000 distinct roots and the sink run once each, while the completions number 2 * 2000 + 1 =
  // 4001 because each duplicate gets its own.
  EXPECT_EQ(runs.load(), 2001);
  EXPECT_EQ(got.all.size(), 4001u);
  std::map<std::pair<std::string, std::uint64_t>, int> seen;
  for (const auto& c : got.all) {
    ASSERT_FALSE(c.error.has_value()) << c.key << ": " << c.error->text();
    ++seen[{c.key, c.generation_id}];
  }
  // 4001 completions over 4001 distinct pairs of key and generation leave no room for a repeated
  // or a lost one.
  EXPECT_EQ(seen.size(), 4001u);
  for (const auto& c : got.all) {
    if (c.key == "sink") {
      EXPECT_EQ(*downcast<int>(c.output.get()), 2000);
    }
  }
  EXPECT_EQ(last, 1.0);
  // One more than the 2001 stage runs, so the duplicates bring no progress calls of their own.
  EXPECT_EQ(batches.load(), 2002);
}

TEST(PipelineExecute, ConcurrentExecutionsShareOneCache) {
  Pipeline p(1 << 20);
  std::atomic<int> runs{0};
  auto chain = [&] {
    std::vector<NodeRequest> v;
    v.push_back(node("root", 1, {}, &runs));
    // Node c1 reads root and each later one reads its predecessor. Every stage adds 1, so c1 gives
    // 2 and c49 gives 50, and a correct output is never below 1.
    for (int i = 1; i < 50; ++i) v.push_back(node("c" + std::to_string(i), 1, {i == 1 ? "root" : "c" + std::to_string(i - 1)}, &runs));
    return v;
  };
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int k = 0; k < 10; ++k) {
        Collected got;
        execute_stages(p, chain(), got.fn());
        for (const auto& c : got.all)
          if (c.error || *downcast<int>(c.output.get()) < 1) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Everything was cached: later executions restore instead of running.
  EXPECT_LT(runs.load(), 40 * 50);
  // 50 keys of 8 bytes give 400, so storing a key again must replace its bytes and not add to
  // them.
  EXPECT_EQ(p.cache_used_bytes(), std::optional<std::uint64_t>(50 * 8));
}

TEST(PipelineExecute, InvalidatedWhileRunningCompletesSuperseded) {
  // Stands in for an intent update that bumps the key's epoch mid-run.
  struct Bumping final : Compute {
    Pipeline* p = nullptr;
    StageOutcome run(ComputeCtx&) override {
      // The stage takes the cache lock itself, so run must be called with that lock not held. The
      // guard is a temporary and is released at the end of this statement.
      p->cache().lock()->bump_epoch("a");
      return box(1);
    }
    std::vector<std::string> source_keys() const override { return {}; }
    std::optional<CacheKey> cache_key(const std::string& k) const override { return CacheKey{k}; }
    StageOutcome restore_from_cache(const Any&) override { return PipelineError::other("no"); }
    std::optional<CacheEntryValue> prepare_cache_entry(const Any&) override { return std::nullopt; }
    std::string name() const override { return "bumping"; }
  };
  Pipeline p(1 << 20);
  auto s = std::make_unique<Bumping>();
  // The pointer is set before the stage moves into its request; moving the unique_ptr leaves the
  // stage at the same address.
  s->p = &p;
  std::vector<NodeRequest> v(1);
  v[0].key = "a";
  v[0].stage = StageSpec::compute(std::move(s));
  v.push_back(node("b", 0, {"a"}));
  Collected got;
  execute_stages(p, std::move(v), got.fn());
  ASSERT_EQ(got.all.size(), 2u);
  for (const auto& c : got.all) {
    ASSERT_TRUE(c.error.has_value());
    // The value computed by "a" is discarded because its epoch changed during the run, and "b",
    // which depends on it, fails in turn. Matching by key keeps the check free of the completion
    // order.
    EXPECT_EQ(c.error->text(), c.key == "a" ? "superseded" : "upstream failed");
    EXPECT_EQ(c.output, nullptr);
  }
}
