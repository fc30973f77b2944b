#pragma once
// The process-wide worker pool: one oneTBB arena sized to the machine's
// available parallelism, every slot a worker. Nothing else starts threads.
#include <oneapi/tbb/task_arena.h>

namespace tolvik::lib {

// Held for as long as work runs on the pool (a run's tasks included): a fork
// takes the pool down only while nobody holds one.
class PoolUse {
 public:
  PoolUse();
  ~PoolUse();
  PoolUse(const PoolUse&) = delete;
  PoolUse& operator=(const PoolUse&) = delete;

  // The arena, created on first use after start-up or after a fork.
  tbb::task_arena& arena() { return *arena_; }

 private:
  tbb::task_arena* arena_;
};

}  // namespace tolvik::lib
