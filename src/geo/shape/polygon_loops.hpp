#pragma once
// Small loops of a ring, the slips of a pen or of a generator that offsets
// and the readers of drawings must not take for shape.
#include <optional>

#include "geo/types.hpp"

namespace tolvik::geo::shape::polygon {

// The loops a drawing's reader takes out of its rings: below the path
// tolerance of a toolpath, far below a kerf or a tool, a loop is no shape to
// cut (a box generator's corner loop is a twentieth of a millimetre across).
inline constexpr double kDrawingLoopTolerance = 0.05;

// The ring without the loops it makes that fit in a square of side
// `tolerance`: where two of its edges meet (cross, or touch) and the stretch
// between them stays that small (a ring that comes back a hair beside its
// start and crosses its first edge, a corner drawn as a tiny loop), the
// stretch gives way to the point where they meet. Nothing when the ring has
// no such loop (nor any edge that short), so a clean ring keeps its points.
std::optional<Polygon> remove_small_loops(const Polygon& ring, double tolerance);
// The ring with those loops taken out, or as it is.
Polygon without_small_loops(Polygon ring, double tolerance);

}  // namespace tolvik::geo::shape::polygon
