// The covered cells of nesting are a shortcut for certain overlaps only: every
// point in a covered cell, and every sample, must lie inside the part with a
// clear margin, also for points close to the boundary on an unaligned lattice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "geo/algo/nest2d/occupancy.hpp"

namespace nest = tolvik::geo::algo::nest2d;
using tolvik::geo::Point;
using tolvik::geo::Polygon;
using tolvik::geo::Polygons;

namespace {

double segment_distance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Non-zero winding and the distance to the nearest edge.
std::pair<int, double> locate(Point p, const Polygon& ring) {
  int w = 0;
  double d = INFINITY;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const Point a = ring[k], b = ring[(k + 1) % ring.size()];
    d = std::min(d, segment_distance(p, a, b));
    if ((a.y <= p.y) != (b.y <= p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) w += b.y > a.y ? 1 : -1;
  }
  return {w, d};
}

Polygon star(std::mt19937& rng, Point c, int n) {
  std::uniform_real_distribution<double> r(8.0, 30.0);
  Polygon out;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double rad = r(rng);
    out.push_back({c.x + rad * std::cos(a), c.y + rad * std::sin(a)});
  }
  if (n % 2) std::reverse(out.begin(), out.end());  // both orientations
  return out;
}

}  // namespace

TEST(NestOccupancy, CoveredCellsAndSamplesLieInsideWithMargin) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int trial = 0; trial < 6; ++trial) {
    const Polygon ring = star(rng, {50.3, 47.9}, 7 + trial * 5);
    const Polygon hull = {{20, 20}, {80, 20}, {80, 55}, {20, 55}};  // cuts the star
    const double h = 0.77 + 0.31 * trial;
    nest::Occupancy occ({-3.1, -2.7, 120.0, 110.0}, h);
    ASSERT_TRUE(occ.usable());
    occ.add({ring}, {hull});
    int covered = 0;
    for (int k = 0; k < 20000; ++k) {
      const Point p{20 + 60 * u(rng), 18 + 60 * u(rng)};
      const bool in_poly = occ.hits({p}, {0, 0}, nest::kDeepPolygon);
      const bool in_both = occ.hits({p}, {0, 0}, nest::kDeepHulled);
      const auto [w, d] = locate(p, ring);
      if (in_poly) {
        ++covered;
        EXPECT_NE(w, 0);
        EXPECT_GT(d, 1e-3);
      }
      if (in_both) {
        EXPECT_TRUE(in_poly);
        const auto [hw, hd] = locate(p, hull);
        EXPECT_NE(hw, 0);
        EXPECT_GT(hd, 1e-3);
      }
    }
    EXPECT_GT(covered, 1000);  // the shortcut does cover most of the part

    const nest::DeepSamples s = nest::deep_samples({ring}, {hull}, h);
    EXPECT_FALSE(s.polygon.empty());
    for (const Point p : s.polygon) {
      const auto [w, d] = locate(p, ring);
      EXPECT_NE(w, 0);
      EXPECT_GT(d, h / 2);
    }
    for (const Point p : s.hulled) EXPECT_GT(locate(p, hull).second, h / 2);
  }
}

TEST(NestOccupancy, UntrustedInputCoversNothing) {
  const Polygon square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  nest::Occupancy occ({0, 0, 20, 20}, 1.0);
  occ.add({{{0, 0}, {NAN, 0}, {10, 10}, {0, 10}}}, {});
  occ.add({{{0, 0}, {2e8, 0}, {10, 10}}}, {});
  occ.add({square}, {});  // no hulls: the hulled bit stays clear
  EXPECT_TRUE(occ.hits({{5, 5}}, {0, 0}, nest::kDeepPolygon));
  EXPECT_FALSE(occ.hits({{5, 5}}, {0, 0}, nest::kDeepHulled));
  EXPECT_FALSE(occ.hits({{15, 15}}, {0, 0}, nest::kDeepPolygon));
  EXPECT_FALSE(nest::Occupancy({0, 0, INFINITY, 1}, 1.0).usable());
  EXPECT_FALSE(nest::Occupancy({0, 0, 1, 1}, 0.0).usable());
  EXPECT_TRUE(nest::deep_samples({square}, {}, NAN).polygon.empty());
}
