#include "lib/pool.hpp"

namespace tolvik::lib {

tbb::task_arena& pool() {
  // automatic: as many slots as the process may run threads on (affinity honoured).
  static tbb::task_arena arena(tbb::task_arena::automatic);
  return arena;
}

}  // namespace tolvik::lib
