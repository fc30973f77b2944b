#pragma once
// The part of a face that is to be machined. Rings are kept exactly as their
// producer made them: no orientation, closure or validity is enforced.
#include "geo/types.hpp"

namespace tolvik::ops::part::stock_region {

struct StockRegion {
  geo::Polygon boundary;  // empty: the face has no boundary
  geo::Polygons islands;  // regions inside the boundary that stay uncut
};

}  // namespace tolvik::ops::part::stock_region
