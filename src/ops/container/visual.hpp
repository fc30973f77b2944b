#pragma once
// Rotary previews: the rotary angle carried as an extra-axis value stands in
// for the machine Y.
#include <array>
#include <optional>

#include "ops/container/ops.hpp"

namespace tolvik::ops::container {

// The value of the first A entry, else B, C, U, then Y; absent when the
// command carries none of these (its own y then applies).
std::optional<double> visual_y_override(const OpNode& node);
// (min_x, min_y, width, height) of the scan lines in visual coordinates; a
// scan line starts at the previous MoveTo or ScanLine (the origin at first).
std::optional<std::array<double, 4>> scanline_bbox(const Ops& ops);
// Clones of every command, moving ones with their visual Y as y.
Ops bake_visual_positions(const Ops& ops);

}  // namespace tolvik::ops::container
