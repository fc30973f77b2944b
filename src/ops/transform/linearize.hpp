#pragma once
// Curved commands as straight moves, in the form of ops/container/linearize.hpp.
#include <cstddef>
#include <vector>

#include "geo/types.hpp"
#include "ops/container/linearize.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

using container::Ops;
using geo::Point3;

using container::append_linearized;
using container::kArcResolution;

// append_linearized of one command as Ops of its own.
Ops linearize_node(const OpNode& command, Point3 current);

// In place, in one pass: every moving command / only ArcTo / only the
// Béziers. Other commands are copied with their state and extra axes.
void linearize_all(Ops& ops);
void linearize_arcs(Ops& ops);
void linearize_curves(Ops& ops);
// linearize_node of command `index` from `start`; index < size() is a
// precondition (InternalError otherwise).
Ops linearize(const Ops& ops, std::size_t index, Point3 start);

}  // namespace tolvik::ops::transform
