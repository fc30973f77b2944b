#pragma once
// Classification of a pocket's narrow passages for one tool: whether the tool
// clears each passage by toroidal motion, only by slotting, or not at all,
// with the passage's minimum width and the edges through which it is entered.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::ops::feature::narrow {

using geo::Polygon;
using geo::Polygons;

enum class NarrowClass : std::uint8_t { Narrow = 0, Slot = 1, Unreachable = 2 };

struct NarrowRegion {
  Polygon polygon;
  NarrowClass narrow_class = NarrowClass::Narrow;
  double min_width = 0.0;
  // Ascending start-vertex indices of the edges that open onto the rest of the pocket.
  std::vector<std::size_t> entry_edge_indices;
};

struct AnalyzePocketParams {
  double tool_radius = 3.0;
  double tolerance = 0.5;
  // Not greater than 0 (NaN included): the tool diameter.
  double min_slot_width = 0.0;
};

// The passages narrower than 1.5 tool diameters, widest first, or the
// message of a refused input ("polygon must have at least 3 vertices",
// "max_width must be positive"; a tool radius that is not positive and finite
// gives the latter).
std::variant<std::vector<NarrowRegion>, std::string> analyze_pocket(const Polygon& polygon, const Polygons& holes,
                                                                    const AnalyzePocketParams& params);

}  // namespace tolvik::ops::feature::narrow
