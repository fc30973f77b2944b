#pragma once
// Offsetting one closed ring without Clipper2's closing union. Include from
// .cpp files only, so the Clipper2 headers stay out of every public header.
#include <clipper2/clipper.h>

#include <cstddef>
#include <optional>

namespace tolvik::geo::shape::polygon {

// Rings from this many vertices up are offered to offset_without_union.
inline constexpr std::size_t kResolveMinVertices = 1024;

// The rings InflatePaths gives for the one closed ring `ring` (EndType
// Polygon), found by resolving its raw offset directly: Clipper2's raw offset
// points, the raw ring split where it crosses itself into simple loops, and
// the loops kept that bound the region its fill rule picks. The region is
// Clipper2's; only crossing points may differ from its by a grid unit, and
// the rings' start vertices and order may differ. nullopt wherever that is
// not certain (a raw ring that touches itself, runs along itself, crosses
// itself near a vertex or another crossing, or crosses itself too often to
// pay); InflatePaths answers those.
std::optional<Clipper2Lib::Paths64> offset_without_union(const Clipper2Lib::Path64& ring, double delta,
                                                         Clipper2Lib::JoinType join, double miter_limit,
                                                         double arc_tolerance);

// The rotation Clipper2's offsetter steps round a round join by, for an
// offset of size `abs_delta` (the sine negated for a shrinking one), and its
// steps per radian.
struct RoundSteps {
  double sin = 0.0, cos = 1.0, per_rad = 0.0;
};
RoundSteps round_steps(double abs_delta, bool shrinking, double arc_tolerance);

// Turns a resolved ring to start where Clipper2's union starts it (see the
// definition); `reversed` for a ring running clockwise.
void rotate_to_union_start(Clipper2Lib::Path64& out, bool reversed);

}  // namespace tolvik::geo::shape::polygon
