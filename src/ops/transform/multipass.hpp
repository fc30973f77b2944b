#pragma once
// The whole sequence repeated in deeper passes.
#include <cstddef>
#include <cstdint>

#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// Cap on the command count a multipass may produce (that of repetition).
inline constexpr std::size_t kMaxMultipassCommands = container::kMaxRepeatedCommands;

// Throws lib::ValueError naming the cap when `passes` copies of `command_count`
// commands would exceed it; a run that changes nothing passes.
void check_multipass(std::size_t command_count, std::uint32_t passes);
// Appends passes − 1 copies of the input, copy i lowered by |i · z_step_down|
// (always downward; a z_step_down of exactly 0 leaves the copies in place).
// Nothing changes for an empty Ops or passes <= 1. Checked before any copy.
void apply_multipass(container::Ops& ops, std::uint32_t passes, double z_step_down);

}  // namespace tolvik::ops::transform
