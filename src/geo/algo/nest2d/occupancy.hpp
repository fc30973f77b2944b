#pragma once
// Cells of a square lattice that lie, with a margin, inside a part. A candidate
// position at which an inner point of the part falls into a cell covered by a
// placed part overlaps that part for certain (their intersection holds a disk
// far larger than any overlap threshold), so the search rejects it without a
// Clipper2 test. Only certain overlaps are decided here; everything else still
// goes through the exact test, so results do not change.
#include <cstdint>
#include <optional>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::nest2d {

// Every covered cell grown by this much still lies inside the ring.
inline constexpr double kDeepMargin = 2e-3;
// Beyond this magnitude a coordinate is not trusted to the margin (and GeoScale
// would saturate), so no cell is marked.
inline constexpr double kDeepCoordinateLimit = 1e8;

// Bits of a cell: covered by a polygon of a part, and by a polygon and a hull.
inline constexpr std::uint8_t kDeepPolygon = 1;
inline constexpr std::uint8_t kDeepHulled = 2;

// Whether every coordinate is finite and below kDeepCoordinateLimit.
bool deep_coordinates_ok(const Polygons& group) noexcept;

// Centres of the cells of side h (lattice origin (0, 0)) that lie inside a
// polygon of polys (bit kDeepPolygon) or inside a polygon and a hull (bit
// kDeepHulled), in a fixed spread-out order.
struct DeepSamples {
  std::vector<Point> polygon;
  std::vector<Point> hulled;
};
DeepSamples deep_samples(const Polygons& polys, const Polygons& hulls, double h);

// The covered cells of the parts placed on one sheet.
class Occupancy {
 public:
  // A lattice of side about h over box; unusable (marks and finds nothing)
  // when the box or h is not finite.
  Occupancy(const Rect& box, double h);
  bool usable() const noexcept { return nx_ > 0; }
  double cell() const noexcept { return h_; }
  void add(const Polygons& polys, const Polygons& hulls);
  // Whether some sample shifted by c falls into a cell carrying bit.
  bool hits(const std::vector<Point>& samples, Point c, std::uint8_t bit) const noexcept;
  // Where the part whose cell centres (of side h, lattice origin (0, 0)) are
  // `samples` may lie, shifted by a position in `positions`, without a cell
  // of its own on a covered cell (bit kDeepPolygon): the bounds of the
  // lattice cells of such positions, clipped to `positions`; none proves
  // that no position there is free, since each of the part's cells, wherever
  // it is shifted, overlaps the lattice cell holding its lower-left corner
  // by a square wider than the margin. `positions` itself when the lattices
  // differ or nothing is known.
  std::optional<Rect> free_positions(const std::vector<Point>& samples, double h, const Rect& positions) const;

 private:
  double x0_ = 0.0, y0_ = 0.0, h_ = 1.0;
  std::int64_t nx_ = 0, ny_ = 0;
  std::vector<std::uint8_t> cells_;
};

}  // namespace tolvik::geo::algo::nest2d
