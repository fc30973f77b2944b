// The pipeline's bounds on 10^6-command outputs: a cache restore that copies
// no commands, and an aggregate of one assembler output.
#include <chrono>
#include <cstdio>

#include "cnc/execution/aggregate.hpp"
#include "ops/assembly/mod.hpp"
#include "pipeline/cache.hpp"

using namespace tolvik;
namespace specs = cnc::execution::specs;

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// Times one aggregate run that fills the cache, then the mean of 200 further dispatches under the
// same node key, which the stage uses as its cache key.
int main() {
  constexpr int kCommands = 1'000'000;
  ops::assembly::AssemblyOutput up;
  up.ops.cmds_mut().reserve(kCommands);
  for (int i = 0; i < kCommands; ++i) up.ops.line_to(i * 0.01, (i % 100) * 0.1, 0.0);
  // The key must match the one given to of_key below, as the aggregate looks its inputs up by it
  // and returns an error when one is absent.
  pipeline::Results results{{"up", pipeline::SharedOutput(pipeline::box(std::move(up)))}};

  specs::AggregateSpec spec;
  spec.groups.emplace_back();
  spec.groups[0].inputs.push_back(specs::AggregateInput::of_key("up"));
  cnc::execution::OpsAggregate stage(std::move(spec));
  pipeline::AggregateCache bridge(stage);
  pipeline::NoCallbacks cb;
  pipeline::Pipeline p(std::uint64_t{1} << 30);

  auto t0 = std::chrono::steady_clock::now();
  pipeline::StageOutcome first = pipeline::dispatch_cached(bridge, cb, p, "job", results, true);
  const double run_ms = ms_since(t0);
  // Borrowed from first, which has to outlive the loop below because each hit is compared with it.
  // If the stage returned an error, std::get throws here.
  const auto* ran = pipeline::downcast<specs::AggregateOutput>(std::get<pipeline::Output>(first).get());

  constexpr int kRestores = 200;
  t0 = std::chrono::steady_clock::now();
  bool shared = true;
  for (int i = 0; i < kRestores; ++i) {
    pipeline::StageOutcome hit = pipeline::dispatch_cached(bridge, cb, p, "job", results, true);
    const auto* got = pipeline::downcast<specs::AggregateOutput>(std::get<pipeline::Output>(hit).get());
    // Compares the command counts and not the commands themselves, which keeps the check from
    // adding a walk over a million commands to the restore time.
    shared = shared && got->ops.size() == ran->ops.size();
  }
  const double restore_ms = ms_since(t0) / kRestores;
  std::printf("aggregate of %d commands (run + cache insert): %.1f ms (bound 100 ms)\n", kCommands, run_ms);
  std::printf("cache restore of %d commands: %.4f ms (bound 1 ms)%s\n", kCommands, restore_ms,
              shared ? "" : " WRONG SIZE");
  return 0;
}
