#pragma once
// What a face's whole plan left within reach of the tool: measured once the
// last step of the face has run, against everything every step cut.
#include <string>
#include <vector>

#include "geo/types.hpp"
#include "ops/part/stock_region.hpp"

namespace tolvik::cnc::execution::uncut {

// The tool and the least area left that counts, mm and mm2.
struct UncutCheck {
  double tool_radius = 0.0;
  double area_tolerance = 0.0;
};

// One text per piece of the face's tool-centre area whose reach (what the
// tool disk covers from it, inside the pocket) is left uncut for the most
// part and by at least the area tolerance: the area left, the reach and the
// piece's bounds.
std::vector<std::string> uncut_pieces(const ops::part::stock_region::StockRegion& region,
                                      const geo::Polygons& cleared, const UncutCheck& check);

}  // namespace tolvik::cnc::execution::uncut
