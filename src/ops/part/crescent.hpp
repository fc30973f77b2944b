#pragma once
// Fresh material removed by one tool step: the part of the disk at c2 outside
// the disk at c1, outside the cleared fragments and inside the valid area,
// integrated exactly over vertical slabs (straight edges and circular arcs in
// closed form; no disk is turned into a polygon).
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::ops::part::crescent {

// (total, left) in mm^2; left is the part on the left of the step c1 -> c2.
// Counter-clockwise fragments are cleared material, clockwise ones holes in it;
// every kept valid ring restricts the region to its interior (an empty
// valid_area restricts nothing). Degenerate input gives (0, 0).
std::pair<double, double> cut_area(geo::Point c1, geo::Point c2, double radius, const geo::Polygons& fragments,
                                   const geo::Polygons& valid_area);

// The ring clipped to an axis-aligned box: inside the box it bounds the same
// region (new edges run along the box boundary); empty when it misses the box.
// Fragments clipped to a box holding the disk at c2 give the same cut_area.
geo::Polygon clip_ring_to_box(const geo::Polygon& ring, const geo::Rect& box);

// The bounds of runs of consecutive vertices of a long ring, so that a clip
// skips the runs lying wholly in one region outside the box; empty (no
// index) for short rings and rings with a non-finite coordinate.
struct RingBlocks {
  std::vector<geo::Rect> boxes;  // vertices [k * kRingBlock, (k + 1) * kRingBlock)
  double twice_area = 0.0;       // the ring's shoelace sum, in the clip's order
};
inline constexpr std::size_t kRingBlock = 32;
RingBlocks index_ring_blocks(const geo::Polygon& ring);
// clip_ring_to_box(ring, box), the same ring, through index_ring_blocks(ring).
geo::Polygon clip_ring_to_box(const geo::Polygon& ring, const RingBlocks& blocks, const geo::Rect& box);

}  // namespace tolvik::ops::part::crescent
