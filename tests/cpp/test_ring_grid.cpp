#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/ring_grid.hpp"
#include "ops/cut/interp.hpp"
#include "ops/part/crescent.hpp"

namespace polygon = tolvik::geo::shape::polygon;
using tolvik::geo::Point;
using tolvik::geo::Polygon;
using tolvik::geo::Polygons;

namespace {

// A wavy ring, a bow tie, a clockwise hole, a degenerate ring and an axis-aligned
// square whose vertices and edges the sample points hit exactly.
Polygons sample_rings() {
  Polygons rings;
  Polygon wavy;
  for (int i = 0; i < 400; ++i) {
    const double t = 2.0 * M_PI * i / 400.0;
    const double rr = 20.0 + 0.5 * std::sin(9.0 * t);
    wavy.push_back({25.0 + rr * std::cos(t), 25.0 + rr * std::sin(t)});
  }
  rings.push_back(wavy);
  rings.push_back({{10, 10}, {20, 20}, {20, 10}, {10, 20}});
  rings.push_back({{30, 30}, {30, 36}, {36, 36}, {36, 30}});
  rings.push_back({{1, 1}, {2, 2}});
  rings.push_back({{0, 0}, {8, 0}, {8, 8}, {0, 8}});
  return rings;
}

std::vector<Point> sample_points(std::uint32_t seed, int n) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-3.0, 53.0);
  std::uniform_int_distribution<int> grid(-1, 54);
  std::vector<Point> pts;
  for (int i = 0; i < n; ++i)
    pts.push_back(i % 3 == 0 ? Point{double(grid(gen)), double(grid(gen))} : Point{u(gen), u(gen)});
  const Polygons rings = sample_rings();
  for (const Point p : rings[0]) pts.push_back(p);  // on vertices
  pts.push_back({4.0, 0.0});
  pts.push_back({8.0, 4.0});
  return pts;
}

}  // namespace

TEST(RingGrid, RingsContainingMatchesPointInPolygon) {
  const Polygons rings = sample_rings();
  const polygon::RingGrid grid(rings);
  ASSERT_TRUE(grid.usable());
  std::vector<std::uint32_t> got;
  for (const Point q : sample_points(7, 4000)) {
    grid.rings_containing(q, got);
    std::vector<std::uint32_t> want;
    for (std::uint32_t k = 0; k < rings.size(); ++k)
      if (polygon::is_point_in_polygon(rings[k], q.x, q.y)) want.push_back(k);
    ASSERT_EQ(got, want) << q.x << "," << q.y;
  }
}

// The grid's nearest edge is the least of the caller's distance over every
// edge of the wanted rings, found from the edges near the point only.
TEST(RingGrid, NearestEdgeMatchesEveryEdge) {
  const Polygons rings = sample_rings();
  const polygon::RingGrid grid(rings);
  for (const Point q : sample_points(5, 3000)) {
    const auto dist = [&](Point a, Point b) {
      return std::sqrt(polygon::project_on_edge(a, b, q).distance_squared);
    };
    for (const std::uint32_t only : {~0u, 0u, 2u}) {
      const auto want = [&](std::uint32_t k) { return only == ~0u || k == only; };
      double brute = INFINITY;
      for (std::uint32_t k = 0; k < rings.size(); ++k) {
        const Polygon& ring = rings[k];
        if (ring.size() < 3 || !want(k)) continue;
        for (std::size_t i = 0; i < ring.size(); ++i) brute = std::min(brute, dist(ring[i], ring[(i + 1) % ring.size()]));
      }
      ASSERT_EQ(grid.nearest_edge(q, want, dist), brute) << q.x << "," << q.y << " ring " << only;
    }
  }
  EXPECT_EQ(polygon::RingGrid(Polygons{}).nearest_edge({0, 0}, [](std::uint32_t) { return true; },
                                                        [](Point, Point) { return 0.0; }),
            INFINITY);
}

TEST(RingGrid, NonFiniteRingIsNotUsable) {
  EXPECT_FALSE(polygon::RingGrid(Polygons{{{0, 0}, {NAN, 1}, {1, 1}}}).usable());
  EXPECT_TRUE(polygon::RingGrid(Polygons{}).usable());
}

TEST(SweepObstacles, MatchesThePathSweepTest) {
  const Polygons rings = sample_rings();
  const auto bounds = polygon::compute_polygon_bounds(rings);
  const polygon::SweepObstacles prepared(rings, bounds);
  const std::vector<Point> pts = sample_points(11, 3000);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> radius(0.0, 4.0);
  int hits = 0;
  for (std::size_t i = 0; i + 2 < pts.size(); i += 2) {
    const std::vector<Point> path{pts[i], pts[i + 1], pts[i + 2]};
    const double r = radius(gen);
    const bool want = polygon::does_path_sweep_intersect_polygon(path, rings, bounds, r);
    ASSERT_EQ(prepared.path_sweep_intersects(path, r), want) << i;
    hits += want;
  }
  EXPECT_GT(hits, 100);
  // Bounds shorter than the obstacle list limit the obstacles taken.
  const std::vector<tolvik::geo::Rect> two(bounds.begin(), bounds.begin() + 2);
  const polygon::SweepObstacles first_two(rings, two);
  for (std::size_t i = 0; i + 1 < pts.size(); i += 7) {
    const std::vector<Point> path{pts[i], pts[i + 1]};
    ASSERT_EQ(first_two.path_sweep_intersects(path, 1.0), polygon::does_path_sweep_intersect_polygon(path, rings, two, 1.0));
  }
}

TEST(SweepObstacles, LongPathsTakeTheGridWithTheSameAnswer) {
  // Many segments against many edges: the whole-ring test is replaced by the
  // grid inside the public functions; compare with short pieces of the path.
  const Polygons rings = sample_rings();
  const auto bounds = polygon::compute_polygon_bounds(rings);
  const std::vector<Point> pts = sample_points(5, 600);
  for (std::size_t i = 0; i + 40 < pts.size(); i += 37) {
    const std::vector<Point> path(pts.begin() + i, pts.begin() + i + 40);
    bool any = false, confined = true;
    for (std::size_t j = 0; j + 1 < path.size(); ++j) {
      const std::vector<Point> piece{path[j], path[j + 1]};
      any = any || polygon::does_path_sweep_intersect_polygon(piece, rings, bounds, 0.5);
    }
    EXPECT_EQ(polygon::does_path_sweep_intersect_polygon(path, rings, bounds, 0.5), any);
    for (const Point q : path) confined = confined && polygon::is_point_in_polygon(rings[0], q.x, q.y);
    for (std::size_t j = 0; confined && j + 1 < path.size(); ++j)
      for (std::size_t k = 0; k < rings[0].size(); ++k)
        if (tolvik::geo::shape::line::get_segment_segment_distance(path[j], path[j + 1], rings[0][k],
                                                                    rings[0][(k + 1) % rings[0].size()]) < 0.3)
          confined = false;
    EXPECT_EQ(polygon::is_path_confined_to_boundary(path, rings[0], 0.3), confined);
  }
}

TEST(RingBlocks, BlockClipEqualsTheVertexClip) {
  // A long ring with spikes, clipped to boxes all over and around it: the
  // clip through the block index gives the very same ring.
  Polygon ring;
  for (int i = 0; i < 3000; ++i) {
    const double t = 2.0 * M_PI * i / 3000.0;
    const double rr = 30.0 + 0.5 * std::sin(40.0 * t) + (i % 97 == 0 ? 8.0 : 0.0);
    ring.push_back({rr * std::cos(t), rr * std::sin(t)});
  }
  const auto blocks = tolvik::ops::part::crescent::index_ring_blocks(ring);
  ASSERT_FALSE(blocks.boxes.empty());
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> c(-45.0, 45.0), h(0.5, 40.0);
  for (int k = 0; k < 2000; ++k) {
    const double x = c(gen), y = c(gen), w = h(gen);
    const tolvik::geo::Rect box{x - w, y - w, x + w, y + w};
    ASSERT_EQ(tolvik::ops::part::crescent::clip_ring_to_box(ring, blocks, box),
              tolvik::ops::part::crescent::clip_ring_to_box(ring, box));
  }
  EXPECT_TRUE(tolvik::ops::part::crescent::index_ring_blocks(Polygon(10, Point{0, 0})).boxes.empty());
}

TEST(SignedBoundaryDistance, SameValuesAsTheWholeRingMeasure) {
  const Polygons rings = sample_rings();
  const polygon::SignedBoundaryDistance prepared(rings);
  std::vector<Point> pts = sample_points(5, 4000);
  for (const Point p : {Point{-200.0, 25.0}, Point{25.0, 300.0}, Point{1e4, -1e4}, Point{1.5, 1.5}}) pts.push_back(p);
  for (const Point q : pts) {
    const double want = polygon::get_signed_boundary_distance(rings, q.x, q.y);
    ASSERT_EQ(prepared(q), want) << q.x << "," << q.y;  // bit for bit: the same min over the same edges
  }
  const Polygons none;
  EXPECT_EQ(polygon::SignedBoundaryDistance(none)({1.0, 2.0}), polygon::get_signed_boundary_distance(none, 1.0, 2.0));
  const Polygons bad{{{0, 0}, {NAN, 1}, {1, 1}}, {{0, 0}, {4, 0}, {4, 4}}};
  const double b = polygon::SignedBoundaryDistance(bad)({3.0, 1.0});
  const double w = polygon::get_signed_boundary_distance(bad, 3.0, 1.0);
  EXPECT_TRUE(b == w || (std::isnan(b) && std::isnan(w)));
}

// A valid area that remembers the answer of each cell no edge meets answers
// every point as the ring-by-ring test does, also when a cell is asked again
// at another point: a pocket with a field of round holes, asked at random
// places, on a grid that puts many points in each empty cell, and on the rings.
TEST(RingGrid, ValidAreaRememberingCellsMatchesRingTest) {
  Polygons area{{{0, 0}, {100, 0}, {100, 70}, {0, 70}}};
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> ux(8.0, 92.0), uy(8.0, 62.0);
  for (int k = 0; k < 40; ++k) {
    const double cx = ux(gen), cy = uy(gen);
    Polygon hole;
    for (int i = 0; i < 48; ++i) {
      const double t = -2.0 * M_PI * i / 48.0;  // clockwise
      hole.push_back({cx + 5.0 * std::cos(t), cy + 5.0 * std::sin(t)});
    }
    area.push_back(hole);
  }
  const tolvik::ops::cut::interp::ValidArea remembering(area, true), plain(area);
  std::vector<Point> pts;
  std::uniform_real_distribution<double> u(-2.0, 102.0);
  for (int i = 0; i < 20000; ++i) pts.push_back({u(gen), u(gen)});
  for (double x = -1.0; x <= 101.0; x += 0.37)
    for (double y = -1.0; y <= 71.0; y += 0.41) pts.push_back({x, y});
  for (const Polygon& ring : area)
    for (const Point p : ring) pts.push_back(p);
  for (int pass = 0; pass < 2; ++pass)
    for (const Point q : pts) {
      const bool want = tolvik::ops::cut::interp::point_in_valid_area(q, area);
      ASSERT_EQ(remembering.contains(q), want) << q.x << "," << q.y << " pass " << pass;
      ASSERT_EQ(plain.contains(q), want) << q.x << "," << q.y;
    }
}
