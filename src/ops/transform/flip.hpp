#pragma once
// The same path run backwards.
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

// Moving commands only, from the old end point back to the old start, each
// command re-targeted to the point before it (arcs keep their centre and turn
// the other way, Bézier controls swap, scan-line bytes reverse) with its own
// state and extra axes. Without moving commands: a shared copy of `ops`.
container::Ops flip_ops(const container::Ops& ops);

}  // namespace tolvik::ops::transform
