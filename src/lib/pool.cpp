#include "lib/pool.hpp"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace tolvik::lib {

namespace {

// oneTBB's worker threads do not survive a fork, but its scheduler state
// does: a child that forks from a parent that has used the pool would wait
// forever for workers that are gone. So the pool is taken down (its workers
// joined) just before a fork and made anew on the next use, in parent and
// child alike.
struct Pool {
  std::unique_ptr<tbb::task_scheduler_handle> handle;
  std::unique_ptr<tbb::global_control> workers;
  std::unique_ptr<tbb::task_arena> arena;
};

// Held across a fork and released on both sides: a plain mutex, since its
// unlock does not check the owner (the child's thread has another id).
std::mutex g_make;
std::atomic<int> g_users{0};
Pool g_pool;

void take_down() {
  if (!g_pool.arena) return;
  g_pool.arena.reset();
  g_pool.workers.reset();
  // Blocks until the workers have left; false only if someone else still
  // holds the scheduler, and then the handle is released all the same.
  (void)tbb::finalize(*g_pool.handle, std::nothrow);
  g_pool.handle.reset();
}

void before_fork() {
  g_make.lock();
  // Work running on the pool from another thread cannot be stopped here: the
  // pool is then left as it is (a child of such a fork must not use it).
  if (g_users.load() == 0) take_down();
}

void after_fork() { g_make.unlock(); }

tbb::task_arena& made() {
  if (!g_pool.arena) {
    // As many workers as the process may run threads on (affinity honoured),
    // and no slot kept for a calling thread: the pipeline's callers wait
    // outside the arena, so oneTBB's defaults (one slot and one worker fewer,
    // for the thread that would join) would leave one core idle, on two cores
    // half.
    const int slots = tbb::info::default_concurrency();
    g_pool.handle = std::make_unique<tbb::task_scheduler_handle>(tbb::attach{});
    g_pool.workers = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                           static_cast<std::size_t>(slots) + 1);
    g_pool.arena = std::make_unique<tbb::task_arena>(slots, 0);
  }
  return *g_pool.arena;
}

}  // namespace

PoolUse::PoolUse() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(before_fork, after_fork, after_fork); });
  std::lock_guard lock(g_make);
  g_users.fetch_add(1);
  arena_ = &made();
}

PoolUse::~PoolUse() { g_users.fetch_sub(1); }

}  // namespace tolvik::lib
