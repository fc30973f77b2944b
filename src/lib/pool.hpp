#pragma once
// The process-wide worker pool: one oneTBB arena sized to the machine's
// available parallelism, every slot a worker. Nothing else starts threads.
#include <oneapi/tbb/task_arena.h>

namespace tolvik::lib {

// Created on first use and kept for the process.
tbb::task_arena& pool();

}  // namespace tolvik::lib
