#pragma once
// Consecutive pieces of a sequence: commands picked by index, subpaths and
// the stretches between paired markers. Pieces hold copies (scan-line bytes
// shared) and concatenate back to the source.
#include <cstddef>
#include <span>
#include <vector>

#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

using container::Ops;

// Copies of the commands at `indices`, in that order; each index below
// ops.size() (InternalError otherwise).
Ops sub_ops(const Ops& ops, std::span<const std::size_t> indices);
// One piece per group of subpath_indices.
std::vector<Ops> split_into_subpaths(const Ops& ops);
// True for JobStart, LayerStart, WorkpieceStart and OpsSectionStart.
bool is_paired_start(CommandType t) noexcept;
// Outside runs and marker groups [start .. first matching end] in order;
// `start` must be a paired start (InternalError otherwise).
std::vector<Ops> split_at(const Ops& ops, CommandType start);

}  // namespace tolvik::ops::transform
