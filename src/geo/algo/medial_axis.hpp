#pragma once
// Skeleton of a planar region from the circumcentres of a constrained Delaunay
// triangulation of its resampled boundary, with tree queries for travel paths.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "geo/shape/ring_grid.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo::medial_axis {

struct CdtTriangulation {
  std::vector<std::array<std::uint32_t, 3>> triangles;  // indices into points
  std::vector<Point> points;                             // every input point, duplicates kept
};

// Every ring edge is a constraint; crossing constraints, NaN or out-of-range
// coordinates give the error text instead of a triangulation.
std::variant<CdtTriangulation, std::string> try_build_cdt(const Polygon& outer, const Polygons& holes);

struct MaNode {
  Point position;
  double clearance = 0.0;
};

// Whether each node lies in the cleared rings (inside some ring), found when
// first asked: a search that ends near where it starts reads a few nodes of
// many. Reads the caller's edge grid of `cleared` when one is given.
class LazyClearedMask {
 public:
  LazyClearedMask(const std::vector<MaNode>& nodes, const Polygons& cleared, const shape::polygon::RingGrid* grid);
  bool operator[](std::size_t v) const;

 private:
  const std::vector<MaNode>& nodes_;
  const Polygons& cleared_;
  std::optional<shape::polygon::RingGrid> own_;
  const shape::polygon::RingGrid* grid_ = nullptr;
  mutable std::vector<std::uint8_t> state_;  // 0 not asked, 1 uncleared, 2 cleared
  mutable std::vector<std::uint32_t> holding_;
};

struct MaBranch {
  std::vector<std::size_t> nodes;
  std::vector<Point> points;
  std::vector<double> clearances;
};

struct LcaCache {
  std::vector<std::uint32_t> depth;
  std::vector<std::vector<std::uint32_t>> up;  // row k: the 2^k-th ancestor
};

// Node indices live in 32-bit ancestor tables.
inline constexpr double kMaxNodes = 4'294'967'295.0;

struct MedialAxis {
  std::vector<MaNode> nodes;
  std::vector<std::pair<std::size_t, std::size_t>> edges;  // (parent, child)
  std::vector<MaBranch> branches;
  LcaCache lca_cache;
  std::size_t root = 0;

  // Fewer than 3 outer vertices or a spacing that is not positive and finite
  // throw lib::ValueError; a domain without a skeleton gives its message.
  static std::variant<MedialAxis, std::string> compute(const Polygon& outer, const Polygons& holes,
                                                       double min_clearance, double sampling_spacing);
  static LcaCache build_lca_cache(const std::vector<std::optional<std::size_t>>& parent, std::size_t n,
                                  std::size_t root);

  std::optional<std::vector<Point>> path_between(Point from, Point to) const;
  // `grid`, when given, is a RingGrid of `cleared` itself that the caller has already made.
  std::optional<std::vector<Point>> path_between_cleared(const Polygons& cleared, Point from, Point to,
                                                         const shape::polygon::RingGrid* grid = nullptr) const;
  MedialAxis trim_to_polygons(const Polygons& polygons) const;
  std::size_t find_lca(std::size_t a, std::size_t b) const;
  std::optional<std::vector<std::size_t>> collect_cleared_path_to_meeting(std::size_t start, std::size_t meet,
                                                                          const std::vector<bool>& cleared) const;
  std::vector<bool> build_cleared_mask(const Polygons& cleared) const;
};

}  // namespace tolvik::geo::algo::medial_axis
