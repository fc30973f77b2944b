#pragma once
// Point-in-ring queries against one ring many times: the answer of
// geo::shape::polygon::is_point_in_polygon (boundary counts as inside,
// even-odd otherwise), with the edges bucketed by horizontal bands so a
// query looks only at the edges whose y-range can hold the point.
#include <cstddef>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::mesh {

class RingLocator {
 public:
  // A ring with a non-finite coordinate is answered by the plain ring walk.
  explicit RingLocator(const geo::Polygon& ring);
  bool contains(double x, double y) const noexcept;

 private:
  std::size_t band(double y) const noexcept;
  geo::Polygon ring_;
  double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0, scale_ = 0;
  std::size_t bands_ = 0;
  bool plain_ = false;
  std::vector<std::size_t> offsets_;  // bands_ + 1
  std::vector<std::size_t> edges_;    // edge i runs from point i to point i+1
};

// Whether any of the rings contains the point.
bool any_contains(const std::vector<RingLocator>& rings, double x, double y) noexcept;

}  // namespace tolvik::mesh
