#pragma once
// Runs of commands that share the auxiliary machine state.
#include <vector>

#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// A command continues the run of the one before it only when both carry an
// attached state with equal coolant, air assist and head coolant; every
// marker is a run of its own. Runs come back as new Ops, in order.
std::vector<container::Ops> group_by_auxiliary_state(const container::Ops& ops);

}  // namespace tolvik::ops::transform
