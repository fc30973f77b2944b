#pragma once
// Which cut paths enclose which: a reordering must cut every contour after
// the contours inside it, or a part cut free drops before its holes are cut.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geo/types.hpp"
#include "ops/callbacks.hpp"
#include "ops/types.hpp"

namespace tolvik::ops::transform::nesting {

// The lit stretch of one subpath as a polyline (curves flattened); empty when
// the subpath cuts nothing.
using CutPath = std::vector<geo::Point>;

// The cut paths of nodes[first, last], one per MoveTo. A subpath that holds a
// powered cut loses its unpowered ends (lead-ins and lead-outs), so that the
// ring left is the one that frees the material.
void append_cut_paths(const std::vector<OpNode>& nodes, std::size_t first, std::size_t last,
                      std::vector<CutPath>& out);

struct Precedence {
  // before[i]: the items that must come before item i (deduplicated).
  std::vector<std::vector<std::uint32_t>> before;
  // The item encloses one of its own paths: it cannot be run backwards as a
  // whole without cutting the enclosing path first.
  std::vector<bool> self_nested;
  bool any() const {
    for (const auto& b : before)
      if (!b.empty()) return true;
    return false;
  }
};

// items[i] lists the cut paths of item i in cutting order. A path encloses
// another when the other's first point lies inside it; consecutive open paths
// whose ends nearly meet (an outline broken by tabs) are taken together as one
// ring, across items when `join_across_items`. Only the smallest ring around a path constrains it;
// the larger ones follow through the chain. Cancellation leaves the
// constraints found so far.
Precedence enclosure_precedence(const std::vector<std::vector<CutPath>>& items, bool join_across_items,
                                Callbacks& callbacks);

// The containment depth of the ring each path belongs to (a closed path, or
// a run of open ones joined as above): how many other rings hold its first
// point; -1 for a path in no ring.
std::vector<std::int32_t> path_depths(const std::vector<CutPath>& paths);

}  // namespace tolvik::ops::transform::nesting
