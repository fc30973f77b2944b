#pragma once
// The straight-move form of one command, which the encoders and the
// rewriting transforms share: arcs at 0.1 mm chords, cubic and quadratic
// Béziers by halving to a squared flatness of 1e-4, scan lines as one
// SetPower and one LineTo per run of equal power bytes.
#include <vector>

#include "geo/types.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::container {

inline constexpr double kArcResolution = 0.1;

// The replacement of one command that starts at `current`, appended to `out`:
// MoveTo and LineTo as themselves, curves as LineTo runs, a scan line as power
// runs; state commands, markers and scan lines without bytes give nothing. No
// emitted command carries an attached state.
void append_linearized(const OpNode& command, geo::Point3 current, std::vector<OpNode>& out);

}  // namespace tolvik::ops::container
