#include "ops/assembly/adaptive/remaining_tiles.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "geo/shape/polygon.hpp"
#include "ops/part/crescent.hpp"

namespace tolvik::ops::assembly::adaptive::remaining_tiles {

namespace polygon = geo::shape::polygon;
using geo::Point;

namespace {

// About this many tiles along the zone's longer side, none under this size (mm).
constexpr double kTilesAcross = 48.0;
constexpr double kMinTile = 4.0;
// The fragments are cut to the tile grown by this much (mm).
constexpr double kClipMargin = 0.5;
// A vertex this near to a tile's edge puts its ring on the edge (mm).
constexpr double kOnEdge = 1e-6;
// What the tiles' cuts and the order of the sums may move the total by (mm2).
constexpr double kSumSlack = 1e-3;

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t edge_hash(Point a, Point b) {
  std::uint64_t h = mix(std::bit_cast<std::uint64_t>(a.x));
  h = mix(h ^ std::bit_cast<std::uint64_t>(a.y));
  h = mix(h ^ std::bit_cast<std::uint64_t>(b.x));
  return mix(h ^ std::bit_cast<std::uint64_t>(b.y));
}

double on_grid(double v) { return polygon::GeoScale::to_float(polygon::GeoScale::to_int(v)); }

bool on_edge(const Polygon& ring, const geo::Rect& r) {
  for (const Point& p : ring)
    if (p.x <= r.x_min + kOnEdge || p.x >= r.x_max - kOnEdge || p.y <= r.y_min + kOnEdge || p.y >= r.y_max - kOnEdge)
      return true;
  return false;
}

}  // namespace

TiledRemaining::TiledRemaining(const Polygons& zone, double min_ring) : min_ring_(min_ring) {
  const geo::Rect box = polygon::get_polygon_group_bounds(zone);
  const double w = box.x_max - box.x_min, h = box.y_max - box.y_min;
  if (!(w > 0.0 && h > 0.0)) return;
  size_ = on_grid(std::max(kMinTile, std::max(w, h) / kTilesAcross));
  // Shifted by an odd part of a tile, so that the tile lines rarely meet the
  // axis-parallel edges of drawn pockets.
  x0_ = on_grid(box.x_min - 0.381966 * size_);
  y0_ = on_grid(box.y_min - 0.292893 * size_);
  nx_ = static_cast<int>(std::floor((box.x_max - x0_) / size_)) + 1;
  ny_ = static_cast<int>(std::floor((box.y_max - y0_) / size_)) + 1;
  tiles_.resize(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_));
  for (const Polygon& ring : zone) {
    if (ring.size() < 3) continue;
    const auto [i0, i1, j0, j1] = span(polygon::get_polygon_bounds(ring));
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        Polygon c = part::crescent::clip_ring_to_box(ring, rect(i, j));
        if (c.size() >= 3) tiles_[static_cast<std::size_t>(j * nx_ + i)].zone.push_back(std::move(c));
      }
  }
  // A union per tile: the zone's pieces filled as the zone fills them, and a
  // tile the zone misses left empty.
  for (Tile& t : tiles_)
    if (!t.zone.empty()) t.zone = polygon::get_polygons_union(t.zone);
}

geo::Rect TiledRemaining::rect(int i, int j) const {
  return {x0_ + i * size_, y0_ + j * size_, x0_ + (i + 1) * size_, y0_ + (j + 1) * size_};
}

TiledRemaining::Span TiledRemaining::span(const geo::Rect& b) const {
  return {std::max(0, static_cast<int>(std::floor((b.x_min - x0_) / size_))),
          std::min(nx_ - 1, static_cast<int>(std::floor((b.x_max - x0_) / size_))),
          std::max(0, static_cast<int>(std::floor((b.y_min - y0_) / size_))),
          std::min(ny_ - 1, static_cast<int>(std::floor((b.y_max - y0_) / size_)))};
}

// Calls f(tile index) for every tile that the edge's piece in each tile row
// meets (its x-range within the row, with a margin).
template <class F>
void TiledRemaining::for_tiles_of(Point a, Point b, F&& f) const {
  constexpr double kMargin = 1e-6;
  const double ylo = std::min(a.y, b.y), yhi = std::max(a.y, b.y);
  const int j0 = std::max(0, static_cast<int>(std::floor((ylo - kMargin - y0_) / size_)));
  const int j1 = std::min(ny_ - 1, static_cast<int>(std::floor((yhi + kMargin - y0_) / size_)));
  for (int j = j0; j <= j1; ++j) {
    double xa = std::min(a.x, b.x), xb = std::max(a.x, b.x);
    if (a.y != b.y) {
      const double lo = std::max(ylo, y0_ + j * size_), hi = std::min(yhi, y0_ + (j + 1) * size_);
      const double t0 = (lo - a.y) / (b.y - a.y), t1 = (hi - a.y) / (b.y - a.y);
      const double u = a.x + t0 * (b.x - a.x), v = a.x + t1 * (b.x - a.x);
      xa = std::max(xa, std::min(u, v));
      xb = std::min(xb, std::max(u, v));
    }
    const int i0 = std::max(0, static_cast<int>(std::floor((xa - kMargin - x0_) / size_)));
    const int i1 = std::min(nx_ - 1, static_cast<int>(std::floor((xb + kMargin - x0_) / size_)));
    for (int i = i0; i <= i1; ++i) f(j * nx_ + i);
  }
}

Polygons TiledRemaining::clipped(const part::cleared_area::ClearedArea& cleared, const geo::Rect& box) {
  Polygons near;
  for (std::size_t k : cleared.grid.query(box)) {
    if (k >= cleared.fragments.size() || cleared.fragments[k].size() < 3) continue;
    Polygon c = part::crescent::clip_ring_to_box(cleared.fragments[k], box);
    if (c.size() >= 3) near.push_back(std::move(c));
  }
  return near;
}

void TiledRemaining::remake(Tile& tile, int i, int j, const Polygons& fragments) const {
  const geo::Rect r = rect(i, j);
  const geo::Rect g{r.x_min - kClipMargin, r.y_min - kClipMargin, r.x_max + kClipMargin, r.y_max + kClipMargin};
  Polygons near;
  for (const Polygon& f : fragments) {
    const geo::Rect b = polygon::get_polygon_bounds(f);
    if (b.x_max < g.x_min || b.x_min > g.x_max || b.y_max < g.y_min || b.y_min > g.y_max) continue;
    Polygon c = part::crescent::clip_ring_to_box(f, g);
    if (c.size() >= 3) near.push_back(std::move(c));
  }
  const Polygons left = near.empty() ? tile.zone : polygon::get_polygons_group_difference(tile.zone, near);
  tile.value = 0.0;
  tile.small_cut = 0;
  for (const Polygon& ring : left) {
    if (ring.size() < 3) continue;
    const double a = polygon::get_polygon_signed_area(ring);
    if (on_edge(ring, r)) {
      // Part of a ring that may go on beyond the tile: its size is not known here.
      tile.value += a;
      if (std::fabs(a) < min_ring_) ++tile.small_cut;
    } else if (std::fabs(a) >= min_ring_) {
      tile.value += a;
    }
  }
}

void TiledRemaining::update(const part::cleared_area::ClearedArea& cleared) {
  const std::uint64_t g = cleared.generation_value();
  if (synced_ && *synced_ == g) return;
  if (synced_)
    if (const auto windows = cleared.changed_since(*synced_)) {
      std::vector<std::pair<int, int>> dirty;
      geo::Rect reach{0.0, 0.0, 0.0, 0.0};
      for (const geo::Rect& w : *windows) {
        const auto [i0, i1, j0, j1] = span(w);
        for (int j = j0; j <= j1; ++j)
          for (int i = i0; i <= i1; ++i) {
            Tile& tile = tiles_[static_cast<std::size_t>(j * nx_ + i)];
            // Once per call: a later window of the same call finds it marked.
            if (tile.zone.empty() || (!tile.known && tile.key == g)) continue;
            tile.known = false;
            tile.key = g;
            const geo::Rect r = rect(i, j);
            reach = dirty.empty() ? r
                                  : geo::Rect{std::min(reach.x_min, r.x_min), std::min(reach.y_min, r.y_min),
                                              std::max(reach.x_max, r.x_max), std::max(reach.y_max, r.y_max)};
            dirty.emplace_back(i, j);
          }
      }
      if (!dirty.empty()) {
        // The record cut to the dirty tiles' box once: a long ring is then
        // read once per change, not once per tile.
        const double m = 2.0 * kClipMargin;
        const Polygons near = clipped(cleared, {reach.x_min - m, reach.y_min - m, reach.x_max + m, reach.y_max + m});
        for (const auto& [i, j] : dirty) remake(tiles_[static_cast<std::size_t>(j * nx_ + i)], i, j, near);
      }
      synced_ = g;
      return;
    }
  const std::size_t n = tiles_.size();
  std::vector<std::uint64_t> key(n, 0);
  // Per row of tile corners: +w at column 0 and -w at the first corner at or
  // right of an edge's crossing, for the winding number at every corner.
  std::vector<int> diff(static_cast<std::size_t>(nx_ + 1) * static_cast<std::size_t>(ny_), 0);
  for (const Polygon& ring : cleared.fragments) {
    const std::size_t m = ring.size();
    if (m < 3) continue;
    for (std::size_t k = 0; k < m; ++k) {
      const Point a = ring[k], c = ring[(k + 1) % m];
      const std::uint64_t h = edge_hash(a, c);
      for_tiles_of(a, c, [&](int t) { key[static_cast<std::size_t>(t)] += h; });
      const double ylo = std::min(a.y, c.y), yhi = std::max(a.y, c.y);
      const int j0 = std::max(0, static_cast<int>(std::ceil((ylo - y0_) / size_)) - 1);
      const int j1 = std::min(ny_ - 1, static_cast<int>(std::floor((yhi - y0_) / size_)) + 1);
      for (int j = j0; j <= j1; ++j) {
        const double y = y0_ + j * size_;
        if ((a.y <= y) == (c.y <= y)) continue;
        const double x = a.x + (y - a.y) * (c.x - a.x) / (c.y - a.y);
        const int col = std::clamp(static_cast<int>(std::ceil((x - x0_) / size_)), 0, nx_);
        if (col == 0) continue;
        const int w = c.y > a.y ? 1 : -1;
        diff[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_ + 1)] += w;
        diff[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_ + 1) + static_cast<std::size_t>(col)] -= w;
      }
    }
  }
  for (int j = 0; j < ny_; ++j) {
    int wind = 0;
    for (int i = 0; i < nx_; ++i) {
      wind += diff[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_ + 1) + static_cast<std::size_t>(i)];
      const std::size_t t = static_cast<std::size_t>(j * nx_ + i);
      Tile& tile = tiles_[t];
      if (tile.zone.empty()) continue;
      const std::uint64_t k = mix(key[t] ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(wind)));
      if (!tile.known || tile.key != k) {
        const geo::Rect r = rect(i, j);
        remake(tile, i, j,
               clipped(cleared, {r.x_min - kClipMargin, r.y_min - kClipMargin, r.x_max + kClipMargin,
                                 r.y_max + kClipMargin}));
      }
      tile.key = k;
      tile.known = true;
    }
  }
  synced_ = g;
}

std::uint32_t TiledRemaining::small_across(const Polygons& fragments) const {
  std::uint32_t count = 0;
  for (const Polygon& ring : fragments) {
    const std::size_t m = ring.size();
    if (m < 3) continue;
    double twice = 0.0;
    geo::Rect b{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
    for (std::size_t k = 0; k < m; ++k) {
      const Point a = ring[k], c = ring[(k + 1) % m];
      twice += a.x * c.y - c.x * a.y;
      b = {std::min(b.x_min, a.x), std::min(b.y_min, a.y), std::max(b.x_max, a.x), std::max(b.y_max, a.y)};
    }
    if (std::fabs(0.5 * twice) < min_ring_ &&
        (std::floor((b.x_min - x0_) / size_) != std::floor((b.x_max - x0_) / size_) ||
         std::floor((b.y_min - y0_) / size_) != std::floor((b.y_max - y0_) / size_)))
      ++count;
  }
  return count;
}

double TiledRemaining::total(const part::cleared_area::ClearedArea& cleared) {
  update(cleared);
  double total = 0.0;
  for (const Tile& tile : tiles_) total += tile.value;
  return total;
}

std::optional<bool> TiledRemaining::below(const part::cleared_area::ClearedArea& cleared, double limit) {
  if (tiles_.empty()) return std::nullopt;
  if (!(limit > 0.0)) return false;
  update(cleared);
  double total = 0.0;
  std::uint32_t small = 0;
  for (const Tile& tile : tiles_) {
    total += tile.value;
    small += tile.small_cut;
  }
  // A ring that the tile lines cut counts whole in `total` whatever its size,
  // and a small hole of it across a line (a small fragment ring there) is
  // left out: each moves the total by less than min_ring.
  const auto settled = [&](std::uint32_t count) -> std::optional<bool> {
    const double bound = min_ring_ * static_cast<double>(count) + kSumSlack;
    if (limit > total + bound) return true;
    if (limit <= total - bound) return false;
    return std::nullopt;
  };
  if (!settled(small)) return std::nullopt;
  return settled(small + small_across(cleared.fragments));
}

}  // namespace tolvik::ops::assembly::adaptive::remaining_tiles
