#pragma once
// The region where a tool centre may go, shared by the entry searches: a
// boundary shrunk by the tool radius, minus the islands grown by it.
#include <vector>

#include "geo/types.hpp"

namespace tolvik::ops::feature::valid_region {

using geo::Point;
using geo::Polygon;
using geo::Polygons;

// `boundary` offset inward by r with miter joins.
Polygons eroded(const Polygon& boundary, double r);

// `valid` minus each island grown by r, in order; empty as soon as nothing is
// left. An island whose growth is empty is ignored.
Polygons shrink_and_avoid(Polygons valid, const Polygons& islands, double r);

// Inside a polygon group by the non-zero rule, the boundary counting as inside
// a ring: counter-clockwise rings count +1, clockwise rings -1.
class Inside {
 public:
  explicit Inside(const Polygons& group);
  bool operator()(Point p) const;

 private:
  const Polygons& group_;
  std::vector<int> sign_;
};

}  // namespace tolvik::ops::feature::valid_region
