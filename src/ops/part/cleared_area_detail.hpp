#pragma once
// Pieces shared by the record's cutting and splicing files.
#include <cstring>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::ops::part::cleared_area::detail {

using geo::Point;
using geo::Polygon;
using geo::Polygons;

// How far a compacted ring may claim area the tool did not sweep, mm.
inline constexpr double kCompactionOverclaim = 0.005;

// One-sided Douglas-Peucker of a closed ring whose filled side is on its left.
Polygon simplify_inward(const Polygon& ring, double tol, double over);
// The same for an open piece of such a ring; its two ends stay.
std::vector<Point> simplify_chain_inward(const std::vector<Point>& chain, double tol, double over);
// The swept outline of a batch polyline (split where a mitred corner would overclaim).
Polygons batch_swept(const std::vector<Point>& points, double r);

// Rings equal vertex for vertex (operator==), compared bit for bit first: a
// run asks after the same region again and again, and a region of many
// islands is long.
inline bool same_ring(const Polygon& a, const Polygon& b) {
  if (a.size() != b.size()) return false;
  return a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0 || a == b;
}

inline bool same_rings(const Polygons& a, const Polygons& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_ring(a[i], b[i])) return false;
  return true;
}

}  // namespace tolvik::ops::part::cleared_area::detail
