#include "lib/pool.hpp"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>

namespace tolvik::lib {

tbb::task_arena& pool() {
  // As many workers as the process may run threads on (affinity honoured),
  // and no slot kept for a calling thread: the pipeline's callers wait outside
  // the arena, so oneTBB's defaults (one slot and one worker fewer, for the
  // thread that would join) would leave one core idle, on two cores half.
  static const int slots = tbb::info::default_concurrency();
  static tbb::global_control workers(tbb::global_control::max_allowed_parallelism,
                                     static_cast<std::size_t>(slots) + 1);
  static tbb::task_arena arena(slots, 0);
  return arena;
}

}  // namespace tolvik::lib
