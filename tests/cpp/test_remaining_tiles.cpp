// The finish test's tiled area against one boolean of the whole zone, while a
// record grows by whole unions, splices and batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "ops/assembly/adaptive/remaining_tiles.hpp"
#include "ops/part/cleared_area.hpp"

namespace {

namespace polygon = tolvik::geo::shape::polygon;
using tolvik::geo::Point;
using tolvik::geo::Polygon;
using tolvik::geo::Polygons;
using tolvik::ops::assembly::adaptive::remaining_tiles::TiledRemaining;
using tolvik::ops::part::cleared_area::ClearedArea;

constexpr double kMinRing = 0.01;

double exact_left(const Polygons& zone, const ClearedArea& cleared) {
  double v = 0.0;
  for (const Polygon& ring : polygon::get_polygons_group_difference(zone, cleared.fragments)) {
    if (ring.size() < 3) continue;
    const double a = polygon::get_polygon_signed_area(ring);
    if (std::fabs(a) >= kMinRing) v += a;
  }
  return std::max(v, 0.0);
}

// Every answer the tiles give is the whole zone's; far from the limit they give one.
void check(TiledRemaining& tiles, const Polygons& zone, const ClearedArea& cleared) {
  const double v = exact_left(zone, cleared);
  for (const double limit : {v + 0.5, v - 0.5, v + 1e-4, v - 1e-4, v + 5.0}) {
    if (!(limit > 0.0)) continue;
    const std::optional<bool> got = tiles.below(cleared, limit);
    if (got) {
      EXPECT_EQ(*got, limit > v) << "left " << v << " limit " << limit;
    }
    if (std::fabs(limit - v) >= 0.5) {
      EXPECT_TRUE(got.has_value()) << "left " << v << " limit " << limit;
    }
  }
}

TEST(RemainingTiles, AnswersAsTheWholeZoneWhileTheRecordGrows) {
  Polygon hole = polygon::get_circle_polygon({30.0, 20.0}, 6.0, 48);
  std::reverse(hole.begin(), hole.end());
  const Polygons zone = polygon::get_polygons_union({{{0, 0}, {60, 0}, {60, 40}, {0, 40}}, hole});
  ClearedArea cleared = ClearedArea::with_fragments({polygon::get_circle_polygon({8.0, 8.0}, 4.0, 32)});
  TiledRemaining tiles(zone, kMinRing);
  check(tiles, zone, cleared);
  const double r = 3.0;
  Point at{8.0, 8.0};
  int step = 0;
  // A walk round the hole and back along the walls, sometimes one move at a
  // time, sometimes in batches.
  for (double t = 0.0; t < 12.0; t += 0.35, ++step) {
    const Point next{30.0 + 22.0 * std::cos(t) * (1.0 - 0.03 * t), 20.0 + 13.0 * std::sin(t) * (1.0 - 0.03 * t)};
    if (step % 3 == 0) {
      cleared.expand_step(at, next, r);
    } else {
      cleared.begin_batch();
      const Point mid{0.5 * (at.x + next.x), 0.5 * (at.y + next.y)};
      cleared.expand_batched(at, mid, r);
      cleared.expand_batched(mid, next, r);
      cleared.commit_batch_spliced();
    }
    at = next;
    check(tiles, zone, cleared);
  }
  // A record replaced whole: all cleared but a disk.
  Polygon uncut = polygon::get_circle_polygon({45.0, 30.0}, 2.0, 24);
  std::reverse(uncut.begin(), uncut.end());
  cleared.set_fragments(polygon::get_polygons_union({{{-1, -1}, {61, -1}, {61, 41}, {-1, 41}}, uncut}));
  check(tiles, zone, cleared);
}

}  // namespace
