// The cleared part of the stock, area by area: remaining_area asks for it after
// every change of the fragments, and a clearing changes them a little at a
// time (a batch of moves, a compaction that rewrites little away from them).
// The stock's box is cut into square tiles; a tile's cleared area is made
// again only when the fragment edges that meet it, or the winding number at
// its corner, changed. A tile's content is rebuilt from its own edges alone:
// the winding at its lower right corner, a band for each edge crossing its
// right side, and the strip left of each edge piece inside it, whose winding
// sum (non-zero) is the fragments' inside the tile.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "ops/part/cleared_area.hpp"
#include "ops/part/cleared_area_detail.hpp"

namespace tolvik::ops::part::cleared_area {

namespace polygon = geo::shape::polygon;

namespace {

struct Edge {
  Point a, b;
};

// About this many tiles along the longer side, none under this size (mm).
constexpr double kTilesAcross = 48.0;
constexpr double kMinTile = 4.0;

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t edge_hash(const Edge& e) {
  std::uint64_t h = mix(std::bit_cast<std::uint64_t>(e.a.x));
  h = mix(h ^ std::bit_cast<std::uint64_t>(e.a.y));
  h = mix(h ^ std::bit_cast<std::uint64_t>(e.b.x));
  return mix(h ^ std::bit_cast<std::uint64_t>(e.b.y));
}

double ring_sum(const Polygons& rings) {
  double sum = 0.0;
  for (const Polygon& r : rings)
    if (r.size() >= 3) sum += polygon::get_polygon_signed_area(r);
  return sum;
}

}  // namespace

struct RemainingTiles {
  Polygon boundary;
  Polygons islands;
  double x0 = 0.0, y0 = 0.0, size = 1.0;
  int nx = 0, ny = 0;
  struct Tile {
    std::vector<Edge> stock_edges;
    int stock_winding = 0;
    bool stock_area_known = false;
    double stock_area = 0.0;
    bool known = false;
    std::uint64_t key = 0;
    double cleared = 0.0;
  };
  std::vector<Tile> tiles;
  // The generation the tiles were last brought up to.
  std::uint64_t synced = kNoSpliceLog;
  // The signed area of the stock the tiles were made for.
  double stock_sum = 0.0;

  geo::Rect rect(int i, int j) const {
    return {x0 + i * size, y0 + j * size, x0 + (i + 1) * size, y0 + (j + 1) * size};
  }

  // Calls f(tile index) for every tile the edge's piece in each tile row
  // band meets (the edge's x-range within the band, with a margin).
  template <class F>
  void for_tiles_of(const Edge& e, F&& f) const {
    const double ylo = std::min(e.a.y, e.b.y), yhi = std::max(e.a.y, e.b.y);
    const int j0 = std::max(0, static_cast<int>(std::floor((ylo - y0) / size)));
    const int j1 = std::min(ny - 1, static_cast<int>(std::floor((yhi - y0) / size)));
    for (int j = j0; j <= j1; ++j) {
      double xa = std::min(e.a.x, e.b.x), xb = std::max(e.a.x, e.b.x);
      if (e.a.y != e.b.y) {
        const double band_lo = std::max(ylo, y0 + j * size), band_hi = std::min(yhi, y0 + (j + 1) * size);
        const double t0 = (band_lo - e.a.y) / (e.b.y - e.a.y), t1 = (band_hi - e.a.y) / (e.b.y - e.a.y);
        const double u = e.a.x + t0 * (e.b.x - e.a.x), v = e.a.x + t1 * (e.b.x - e.a.x);
        xa = std::max(xa, std::min(u, v));
        xb = std::min(xb, std::max(u, v));
      }
      // A margin far above the rounding of the band's x-range.
      constexpr double kMargin = 1e-6;
      const int i0 = std::max(0, static_cast<int>(std::floor((xa - kMargin - x0) / size)));
      const int i1 = std::min(nx - 1, static_cast<int>(std::floor((xb + kMargin - x0) / size)));
      for (int i = i0; i <= i1; ++i) f(j * nx + i);
    }
  }

  // Adds the edge's crossings of the rows of lower right tile corners into
  // `diff` (per row: +w at column 0 and -w at the first corner at or right of
  // the crossing), for the winding number of every corner.
  void add_corner_crossings(const Edge& e, std::vector<int>& diff) const {
    const double ylo = std::min(e.a.y, e.b.y), yhi = std::max(e.a.y, e.b.y);
    const int j0 = std::max(0, static_cast<int>(std::ceil((ylo - y0) / size)) - 1);
    const int j1 = std::min(ny - 1, static_cast<int>(std::floor((yhi - y0) / size)) + 1);
    for (int j = j0; j <= j1; ++j) {
      const double y = y0 + j * size;
      if ((e.a.y <= y) == (e.b.y <= y)) continue;
      const double x = e.a.x + (y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
      const int w = e.b.y > e.a.y ? 1 : -1;
      // Corners x0 + (i + 1) * size strictly left of x count the crossing.
      int k = static_cast<int>(std::ceil((x - x0) / size)) - 1;
      k = std::clamp(k, 0, nx);
      while (k < nx && x0 + (k + 1) * size < x) ++k;
      while (k > 0 && !(x0 + k * size < x)) --k;
      if (k == 0) continue;
      diff[static_cast<std::size_t>(j * (nx + 1))] += w;
      diff[static_cast<std::size_t>(j * (nx + 1) + k)] -= w;
    }
  }

  std::vector<int> corner_windings(const std::vector<int>& diff) const {
    std::vector<int> w(static_cast<std::size_t>(nx * ny), 0);
    for (int j = 0; j < ny; ++j) {
      int run = 0;
      for (int i = 0; i < nx; ++i) {
        run += diff[static_cast<std::size_t>(j * (nx + 1) + i)];
        w[static_cast<std::size_t>(j * nx + i)] = run;
      }
    }
    return w;
  }

  // Rings whose non-zero fill is the edges' region inside tile (i, j), given
  // the winding at its lower right corner.
  Polygons tile_rings(int i, int j, const std::vector<Edge>& edges, int corner) const {
    const geo::Rect r = rect(i, j);
    Polygons out;
    auto band = [&](double y_from, int w) {
      for (int n = 0; n < std::abs(w); ++n) {
        Polygon q{{r.x_min, y_from}, {r.x_max, y_from}, {r.x_max, r.y_max}, {r.x_min, r.y_max}};
        if (w < 0) std::reverse(q.begin(), q.end());
        out.push_back(std::move(q));
      }
    };
    band(r.y_min, corner);
    for (const Edge& e : edges) {
      // Crossing the right side above the corner: the winding along it steps.
      if ((e.a.x < r.x_max) != (e.b.x < r.x_max)) {
        const double y = e.a.y + (r.x_max - e.a.x) * (e.b.y - e.a.y) / (e.b.x - e.a.x);
        if (y > r.y_min && y < r.y_max) band(y, e.b.x > e.a.x ? 1 : -1);
      }
      // The piece inside the tile (Liang-Barsky) and the strip left of it.
      double t0 = 0.0, t1 = 1.0;
      const double dx = e.b.x - e.a.x, dy = e.b.y - e.a.y;
      auto clip = [&](double p, double q) {
        if (p == 0.0) return q >= 0.0;
        const double t = q / p;
        if (p < 0.0) {
          if (t > t1) return false;
          t0 = std::max(t0, t);
        } else {
          if (t < t0) return false;
          t1 = std::min(t1, t);
        }
        return true;
      };
      if (!clip(-dx, e.a.x - r.x_min) || !clip(dx, r.x_max - e.a.x) || !clip(-dy, e.a.y - r.y_min) ||
          !clip(dy, r.y_max - e.a.y))
        continue;
      const Point p{e.a.x + t0 * dx, e.a.y + t0 * dy}, q{e.a.x + t1 * dx, e.a.y + t1 * dy};
      if (p.y == q.y) continue;
      out.push_back({p, q, {r.x_min, q.y}, {r.x_min, p.y}});
    }
    return out;
  }
};

namespace {

bool same_region(const RemainingTiles& t, const StockRegion& region) {
  return detail::same_ring(t.boundary, region.boundary) && detail::same_rings(t.islands, region.islands);
}

template <class F>
void for_edges(const Polygons& rings, F&& f) {
  for (const Polygon& r : rings) {
    if (r.size() < 3) continue;
    for (std::size_t k = 0; k < r.size(); ++k) f(Edge{r[k], r[(k + 1) % r.size()]});
  }
}

std::shared_ptr<RemainingTiles> make_tiles(const StockRegion& region, const Polygons& s) {
  auto t = std::make_shared<RemainingTiles>();
  t->boundary = region.boundary;
  t->islands = region.islands;
  // The stock's area as remaining_area sums it (a NaN ring left out).
  for (const Polygon& r : s) {
    if (r.size() < 3) continue;
    const double a = polygon::get_polygon_signed_area(r);
    if (std::fabs(a) >= 0.0) t->stock_sum += a;
  }
  const geo::Rect box = polygon::get_polygon_group_bounds(s);
  const double w = box.x_max - box.x_min, h = box.y_max - box.y_min;
  t->size = std::max(kMinTile, std::max(w, h) / kTilesAcross);
  // Shifted by an odd part of a tile, so that the tile lines rarely meet the
  // axis-parallel edges of drawn pockets.
  t->x0 = box.x_min - 0.381966 * t->size;
  t->y0 = box.y_min - 0.292893 * t->size;
  t->nx = static_cast<int>(std::floor((box.x_max - t->x0) / t->size)) + 1;
  t->ny = static_cast<int>(std::floor((box.y_max - t->y0) / t->size)) + 1;
  t->tiles.resize(static_cast<std::size_t>(t->nx * t->ny));
  std::vector<int> diff(static_cast<std::size_t>((t->nx + 1) * t->ny), 0);
  for_edges(s, [&](const Edge& e) {
    t->for_tiles_of(e, [&](int k) { t->tiles[static_cast<std::size_t>(k)].stock_edges.push_back(e); });
    t->add_corner_crossings(e, diff);
  });
  const std::vector<int> wind = t->corner_windings(diff);
  for (std::size_t k = 0; k < t->tiles.size(); ++k) t->tiles[k].stock_winding = wind[k];
  return t;
}

// The cleared area in tile (i, j) of the fragment edges meeting it, given the
// fragments' winding at its lower right corner.
double tile_cleared(RemainingTiles& t, int i, int j, const std::vector<Edge>& edges, int corner) {
  RemainingTiles::Tile& tile = t.tiles[static_cast<std::size_t>(j * t.nx + i)];
  const bool stock_inside = tile.stock_edges.empty();
  if (stock_inside && tile.stock_winding == 0) return 0.0;
  if (edges.empty()) {
    if (corner == 0) return 0.0;
    if (!tile.stock_area_known) {
      tile.stock_area = stock_inside
                            ? t.size * t.size
                            : ring_sum(polygon::get_polygons_union(t.tile_rings(i, j, tile.stock_edges, tile.stock_winding)));
      tile.stock_area_known = true;
    }
    return tile.stock_area;
  }
  const Polygons mine = t.tile_rings(i, j, edges, corner);
  const Polygons stock_part = t.tile_rings(i, j, tile.stock_edges, tile.stock_winding);
  return ring_sum(polygon::get_polygons_group_intersection(mine, stock_part));
}

// Brings the tiles that the splices since their last update reached up to the
// current fragments (the rest cannot have changed): their edges and corner
// windings from the rings near them.
void update_spliced_tiles(RemainingTiles& t, const Polygons& fragments, const SpatialGrid& grid,
                          const std::vector<std::pair<std::uint64_t, geo::Rect>>& log) {
  const std::size_t n = t.tiles.size();
  std::vector<int> slot(n, -1);
  std::vector<int> rows;
  std::vector<int> changed;
  geo::Rect reach{1e300, 1e300, -1e300, -1e300};
  for (const auto& [gen, box] : log) {
    if (gen <= t.synced) continue;
    const int i0 = std::max(0, static_cast<int>(std::floor((box.x_min - t.x0) / t.size)));
    const int i1 = std::min(t.nx - 1, static_cast<int>(std::floor((box.x_max - t.x0) / t.size)));
    const int j0 = std::max(0, static_cast<int>(std::floor((box.y_min - t.y0) / t.size)));
    const int j1 = std::min(t.ny - 1, static_cast<int>(std::floor((box.y_max - t.y0) / t.size)));
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        const std::size_t k = static_cast<std::size_t>(j * t.nx + i);
        if (slot[k] >= 0) continue;
        slot[k] = static_cast<int>(changed.size());
        changed.push_back(static_cast<int>(k));
        if (std::find(rows.begin(), rows.end(), j) == rows.end()) rows.push_back(j);
        const geo::Rect r = t.rect(i, j);
        reach = {std::min(reach.x_min, r.x_min), std::min(reach.y_min, r.y_min), std::max(reach.x_max, r.x_max),
                 std::max(reach.y_max, r.y_max)};
      }
  }
  if (changed.empty()) return;
  std::vector<std::vector<Edge>> edges(changed.size());
  std::vector<int> wind(changed.size(), 0);
  // Only the rings whose boxes reach the changed tiles add to them, taken in
  // record order as a pass over the whole record takes them: a ring whose box
  // holds no changed corner crosses each row line right of it in pairs of
  // opposite winding, or not at all.
  constexpr double kPad = 1e-6;
  std::vector<std::size_t> rings =
      grid.query({reach.x_min - kPad, reach.y_min - kPad, reach.x_max + kPad, reach.y_max + kPad});
  std::sort(rings.begin(), rings.end());
  const auto each_edge = [&](auto&& f) {
    for (const std::size_t i : rings) {
      if (i >= fragments.size()) continue;
      const Polygon& r = fragments[i];
      if (r.size() < 3) continue;
      for (std::size_t k = 0; k < r.size(); ++k) f(Edge{r[k], r[(k + 1) % r.size()]});
    }
  };
  each_edge([&](const Edge& e) {
    // The corner windings: crossings of each changed row's line right of its corners.
    for (int j : rows) {
      const double y = t.y0 + j * t.size;
      if ((e.a.y <= y) == (e.b.y <= y)) continue;
      const double x = e.a.x + (y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
      const int w = e.b.y > e.a.y ? 1 : -1;
      for (std::size_t c = 0; c < changed.size(); ++c) {
        const int k = changed[c];
        if (k / t.nx == j && t.x0 + (k % t.nx + 1) * t.size < x) wind[c] += w;
      }
    }
    if (std::max(e.a.x, e.b.x) < reach.x_min - 1e-6 || std::min(e.a.x, e.b.x) > reach.x_max + 1e-6 ||
        std::max(e.a.y, e.b.y) < reach.y_min - 1e-6 || std::min(e.a.y, e.b.y) > reach.y_max + 1e-6)
      return;
    t.for_tiles_of(e, [&](int k) {
      if (slot[static_cast<std::size_t>(k)] >= 0) edges[static_cast<std::size_t>(slot[static_cast<std::size_t>(k)])].push_back(e);
    });
  });
  for (std::size_t c = 0; c < changed.size(); ++c) {
    const int k = changed[c];
    RemainingTiles::Tile& tile = t.tiles[static_cast<std::size_t>(k)];
    tile.cleared = tile_cleared(t, k % t.nx, k / t.nx, edges[c], wind[c]);
    // Its key is not made here: a later full pass remakes it.
    tile.known = false;
  }
}

}  // namespace

bool ClearedArea::remaining_from_tiles_locked(const StockRegion& region, double& result) const {
  const std::shared_ptr<RemainingTiles>& t = remaining_tiles;
  if (!t || fragments.empty() || !same_region(*t, region)) return false;
  result = std::max(t->stock_sum - cleared_in_tiles_locked(*t), 0.0);
  return true;
}

double ClearedArea::cleared_in_stock_locked(const StockRegion& region, const Polygons& s) const {
  std::shared_ptr<RemainingTiles>& t = remaining_tiles;
  if (!t || !same_region(*t, region)) t = make_tiles(region, s);
  return cleared_in_tiles_locked(*t);
}

double ClearedArea::cleared_in_tiles_locked(RemainingTiles& tiles) const {
  RemainingTiles* t = &tiles;
  const std::uint64_t g = generation.load();
  double total = 0.0;
  if (t->synced != kNoSpliceLog && splice_log_start_ != kNoSpliceLog && t->synced >= splice_log_start_ &&
      t->synced <= g) {
    update_spliced_tiles(*t, fragments, grid, splice_log_);
    t->synced = g;
    for (const RemainingTiles::Tile& tile : t->tiles) total += tile.cleared;
    return total;
  }
  t->synced = g;
  const std::size_t n = t->tiles.size();
  std::vector<std::uint64_t> key(n, 0);
  std::vector<char> has_edges(n, 0);
  std::vector<int> diff(static_cast<std::size_t>((t->nx + 1) * t->ny), 0);
  for_edges(fragments, [&](const Edge& e) {
    const std::uint64_t h = edge_hash(e);
    t->for_tiles_of(e, [&](int k) {
      key[static_cast<std::size_t>(k)] += h;
      has_edges[static_cast<std::size_t>(k)] = 1;
    });
    t->add_corner_crossings(e, diff);
  });
  const std::vector<int> wind = t->corner_windings(diff);
  std::vector<char> changed(n, 0);
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    key[k] = mix(key[k] ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(wind[k])));
    const RemainingTiles::Tile& tile = t->tiles[k];
    if (!tile.known || tile.key != key[k]) changed[k] = 1, any = true;
  }
  if (any) {
    std::vector<std::vector<Edge>> edges(n);
    for_edges(fragments, [&](const Edge& e) {
      t->for_tiles_of(e, [&](int k) {
        if (changed[static_cast<std::size_t>(k)]) edges[static_cast<std::size_t>(k)].push_back(e);
      });
    });
    for (int j = 0; j < t->ny; ++j) {
      for (int i = 0; i < t->nx; ++i) {
        const std::size_t k = static_cast<std::size_t>(j * t->nx + i);
        if (!changed[k]) continue;
        RemainingTiles::Tile& tile = t->tiles[k];
        tile.cleared = tile_cleared(*t, i, j, edges[k], wind[k]);
        tile.key = key[k];
        tile.known = true;
      }
    }
  }
  for (const RemainingTiles::Tile& tile : t->tiles) total += tile.cleared;
  return total;
}

}  // namespace tolvik::ops::part::cleared_area
