#pragma once
// Curved commands as straight moves: arcs at 0.1 mm chords, cubic and
// quadratic Béziers by halving to a squared flatness of 1e-4, scan lines as
// one SetPower and one LineTo per run of equal power bytes.
#include <cstddef>
#include <vector>

#include "geo/types.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

using container::Ops;
using geo::Point3;

inline constexpr double kArcResolution = 0.1;

// The replacement of one command that starts at `current`: MoveTo and LineTo
// as themselves, curves as LineTo runs, a scan line as power runs; state
// commands, markers and scan lines without bytes give nothing. No emitted
// command carries an attached state.
Ops linearize_node(const OpNode& command, Point3 current);
// As linearize_node, appending to `out` (the form the rewrites and encoders use).
void append_linearized(const OpNode& command, Point3 current, std::vector<OpNode>& out);
// The flattened cubic as LineTo commands carrying `extra`.
void linearize_bezier_to(Ops& out, Point3 start, Point3 control1, Point3 control2, Point3 end,
                         const ExtraAxes& extra);

// In place, in one pass: every moving command / only ArcTo / only the
// Béziers. Other commands are copied with their state and extra axes.
void linearize_all(Ops& ops);
void linearize_arcs(Ops& ops);
void linearize_curves(Ops& ops);
// linearize_node of command `index` from `start`; index < size() is a
// precondition (InternalError otherwise).
Ops linearize(const Ops& ops, std::size_t index, Point3 start);

}  // namespace tolvik::ops::transform
