#pragma once
// Travel optimisation: whole workpieces reordered and reversed when the
// sequence holds two or more of them, subpaths inside each stretch of equal
// auxiliary state otherwise.
#include <string>
#include <vector>

#include "ops/callbacks.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// Appends the state commands that take the machine from `tracked` to `target`
// and returns the new tracked state. Dwell is positional and never emitted here.
State sync_state_commands(container::Ops& ops, const State& target, State tracked);

// Reorders subpaths (scan runs of a pure raster) within each run of equal
// auxiliary state; expects attached snapshots (preload_state).
void optimize_segments(container::Ops& ops, bool allow_flip, Callbacks& callbacks);

void optimize_travel(container::Ops& ops, bool allow_flip, bool preserve_first,
                     const std::vector<std::string>& preserve_order, Callbacks& callbacks);

}  // namespace tolvik::ops::transform
