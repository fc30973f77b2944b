#pragma once
// The walk the contour post-processors share: everything outside the
// sections of one kind is copied, the inside is cut into contours (a MoveTo
// and what follows it) and each is handed to the transform's rewrite.
#include <cstddef>
#include <functional>
#include <span>

#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// Appends to `out` the rewritten contour, or copies of its commands.
using ContourRewrite =
    std::function<void(container::Ops& out, const container::Ops& in, std::span<const std::size_t> contour)>;

enum class WalkSections { Vector, Raster };

// State commands after a contour's last move (those set up the next contour)
// are split off when `split_trailing_state`: the rewrite sees the moves, the
// state commands follow its result unchanged.
void walk_section_contours(container::Ops& ops, WalkSections kind, bool split_trailing_state,
                           const ContourRewrite& rewrite);

// Whether the sequence holds any section start marker. The vector walk takes
// a sequence without one as a single vector section.
bool holds_sections(const container::Ops& ops);

// Copies of the commands at `contour`, in order.
void copy_contour(container::Ops& out, const container::Ops& in, std::span<const std::size_t> contour);

}  // namespace tolvik::ops::transform
