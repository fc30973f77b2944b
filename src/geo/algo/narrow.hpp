#pragma once
// Places where a pocket (outer ring plus hole rings) is narrower than a given
// width: facing boundary edges are paired, neighbouring pairs grouped, and
// each group's quadrilaterals merged and clipped to the pocket.
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::narrow {

// Upper bound on the resampled edges of all rings together; each edge is one
// entry of the spatial index.
inline constexpr double kMaxNarrowEdges = 10'000'000;

// Disjoint sets over pair numbers; no union by rank, path halving on find.
struct UnionFind {
  std::vector<std::size_t> parent;

  explicit UnionFind(std::size_t n);
  std::size_t find(std::size_t x);
  // Indices must be below parent.size().
  void unite(std::size_t a, std::size_t b);
};

// The passages, or the message of a refused input ("polygon must have at
// least 3 vertices", "max_width must be positive"). A max_width that is NaN
// or infinite, or coordinates that are not finite, raise lib::ValueError;
// more than kMaxNarrowEdges resampled edges raise lib::ValueError.
std::variant<Polygons, std::string> find_narrow_passages(const Polygon& polygon, const Polygons& holes,
                                                         double max_width);

}  // namespace tolvik::geo::algo::narrow
