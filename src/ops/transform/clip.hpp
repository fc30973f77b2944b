#pragma once
// Cropping an Ops to polygon regions or a rectangle, cutting regions out of
// it, and removing arc-length intervals from one straight subpath (the gap
// cuts of clip_at and of holding tabs).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "geo/algo/clipping.hpp"
#include "geo/types.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

using container::Ops;
using geo::Point3;

// An interval of XY arc length (mm) along one subpath, measured from its start.
struct TabRegion {
  double start = 0.0;
  double end = 0.0;
};

// The clipping walk's tool: down after a kept piece, up after every MoveTo.
struct PenState {
  bool down = false;
  Point3 last;
};

// In place; untouched when no ring of three or more points remains or the Ops
// is empty. `tolerance` has no effect.
void clip_to_regions(Ops& ops, const geo::Polygons& regions, double tolerance);
// In place; every ring counts. Untouched for no rings or an empty Ops.
void subtract_regions(Ops& ops, const geo::Polygons& regions);
// As clip_to_regions, but arcs and cubic Béziers wholly inside stay whole and
// the chains left by cutting them are refitted within `tolerance`.
void clip_ops_to_regions(Ops& ops, const geo::Polygons& regions, double tolerance);
// The parts inside the rectangle, as a new Ops; the receiver is only read.
Ops clip_rect(const Ops& ops, const geo::Rect& rect);

// Appends travel and ScanLine pieces of the scan line p0 -> p1 for its kept
// sub-segments, each carrying its own slice of the power bytes.
PenState append_clipped_scanline(std::vector<OpNode>& out, Point3 p0, Point3 p1, const std::vector<std::uint8_t>& bytes,
                                 std::span<const geo::algo::Segment3D> pieces, PenState pen);
// Consecutive sub-segments joined into polylines where they connect (1e-6 XY).
std::vector<std::vector<Point3>> build_chains(std::span<const geo::algo::Segment3D> pieces);
// The straight subpath (at least one command) with the gaps removed.
Ops build_clipped_subpath(const Ops& subpath, std::span<const TabRegion> gaps);

// Length from P_0 to the point at fraction t of step k of the polyline through
// the end points of the commands at `indices`.
double accumulate_distance_to_hit(const Ops& ops, std::span<const std::size_t> indices, std::size_t k, double t);
// Opens one gap of `width` centred on the path point nearest (x, y); false
// (and nothing changed) when nothing was cut.
bool clip_at(Ops& ops, double x, double y, double width);

}  // namespace tolvik::ops::transform
