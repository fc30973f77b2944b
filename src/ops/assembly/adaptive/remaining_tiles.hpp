#pragma once
// The finish test's area of a zone left uncut, kept tile by tile: the loop
// asks it after every batch once the pocket is nearly cleared, and a batch
// changes the record in a few tiles only.
#include <cstdint>
#include <optional>
#include <vector>

#include "geo/types.hpp"
#include "ops/part/cleared_area.hpp"

namespace tolvik::ops::assembly::adaptive::remaining_tiles {

using geo::Polygon;
using geo::Polygons;

// The area of `zone` less the record's fragments, counting only the rings of
// at least `min_ring` mm2 (shells add, holes subtract), as one boolean of the
// whole zone would give it. Each tile holds the zone inside it and the area
// left there; a tile is made again only when the fragment edges that meet it,
// or the winding at its corner, changed.
class TiledRemaining {
 public:
  TiledRemaining(const Polygons& zone, double min_ring);

  // Whether the area left is below `limit`: the tiles' sum, where the rings
  // that a tile's edge cuts count whatever their size, settles it unless it
  // lies within what those rings could change; then nothing.
  std::optional<bool> below(const part::cleared_area::ClearedArea& cleared, double limit);
  // The tiles' sum: within min_ring per ring a tile line cuts of the boolean's answer.
  double total(const part::cleared_area::ClearedArea& cleared);

 private:
  struct Tile {
    Polygons zone;
    // The tile's edges and corner winding at the last pass over them; not
    // known after a remake between passes.
    std::uint64_t key = 0;
    bool known = false;
    double value = 0.0;
    // Rings of the tile's result on its edge smaller than min_ring.
    std::uint32_t small_cut = 0;
  };
  geo::Rect rect(int i, int j) const;
  // The tiles a box meets, first and last column and row, clamped to the grid.
  struct Span {
    int i0, i1, j0, j1;
  };
  Span span(const geo::Rect& b) const;
  template <class F>
  void for_tiles_of(geo::Point a, geo::Point b, F&& f) const;
  // The record's rings cut to a box.
  static Polygons clipped(const part::cleared_area::ClearedArea& cleared, const geo::Rect& box);
  // The tile's value from rings holding the record around it.
  void remake(Tile& tile, int i, int j, const Polygons& fragments) const;
  // Remakes the tiles whose fragments changed since the last call: those the
  // record's windows name, else those whose key changed.
  void update(const part::cleared_area::ClearedArea& cleared);
  // The fragment rings smaller than min_ring across a tile line.
  std::uint32_t small_across(const Polygons& fragments) const;

  double min_ring_ = 0.0;
  double x0_ = 0.0, y0_ = 0.0, size_ = 1.0;
  int nx_ = 0, ny_ = 0;
  std::vector<Tile> tiles_;
  std::optional<std::uint64_t> synced_;
};

}  // namespace tolvik::ops::assembly::adaptive::remaining_tiles
