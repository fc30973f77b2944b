#pragma once
// Transforms that rewrite a sequence build the new list aside and swap it in
// once: copies that shared the old list keep it, the time cache goes stale.
#include <cstddef>
#include <utility>
#include <vector>

#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

inline void swap_in(container::Ops& ops, std::vector<OpNode> commands) {
  const geo::Point3 last = ops.last_move_to();
  ops = container::Ops::from_commands(std::move(commands));
  ops.set_last_move_to(last);
}

// The moves built from one source move, from index `from` on, are cut with its
// attached state: a host that gives power and feed only as snapshots
// (set_state_on_moving) must not lose them to a rebuild. Moves that already
// carry a state keep it.
inline void carry_state(std::vector<OpNode>& out, std::size_t from, const OpNode& source) {
  if (!source.state) return;
  for (std::size_t k = from; k < out.size(); ++k)
    if (out[k].is_moving() && !out[k].state) out[k].state = source.state;
}

inline void carry_state(container::Ops& out, std::size_t from, const OpNode& source) {
  if (!source.state || from >= out.size()) return;
  carry_state(out.cmds_mut(), from, source);
  out.invalidate_time_cache();
}

}  // namespace tolvik::ops::transform
