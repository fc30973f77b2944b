#pragma once
// Straight lines cut twice: the stretch of a line that another collinear,
// overlapping line already cuts becomes travel.
#include <cstddef>
#include <utility>
#include <vector>

#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// Ceiling on the grid entries one merge may make, so that a huge extent at a
// small tolerance fails instead of exhausting memory.
inline constexpr std::size_t kMaxMergeGridEntries = 20'000'000;

using Range = std::pair<double, double>;

// The parts of [0, 1] that the covered ranges leave open, in order.
std::vector<Range> get_uncovered(const std::vector<Range>& covered);

// Throws lib::ValueError for a non-finite tolerance or coordinate of a line
// taking part, or when the grid would exceed kMaxMergeGridEntries; the Ops is
// then unchanged.
void merge_overlapping_lines(container::Ops& ops, double tolerance);

}  // namespace tolvik::ops::transform
