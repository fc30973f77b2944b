#pragma once
// Transforms that rewrite a sequence build the new list aside and swap it in
// once: copies that shared the old list keep it, the time cache goes stale.
#include <utility>
#include <vector>

#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

inline void swap_in(container::Ops& ops, std::vector<OpNode> commands) {
  const geo::Point3 last = ops.last_move_to();
  ops = container::Ops::from_commands(std::move(commands));
  ops.set_last_move_to(last);
}

}  // namespace tolvik::ops::transform
