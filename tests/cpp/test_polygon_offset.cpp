#include <gtest/gtest.h>

#include <clipper2/clipper.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "geo/shape/polygon_clipper.hpp"

namespace polygon = tolvik::geo::shape::polygon;
using tolvik::geo::Polygon;
using tolvik::geo::Polygons;
using polygon::JoinStyle;

namespace {

// What Clipper2's own InflatePaths gives for the ring: the reference every
// shortcut of the offset must match vertex for vertex.
Polygons inflate(const Polygon& ring, JoinStyle join, double offset, double arc_tolerance = 0.0) {
  const auto jt = join == JoinStyle::Round ? Clipper2Lib::JoinType::Round
                  : join == JoinStyle::Square ? Clipper2Lib::JoinType::Square
                                              : Clipper2Lib::JoinType::Miter;
  Clipper2Lib::Paths64 out =
      Clipper2Lib::InflatePaths({polygon::polygon_to_path(ring)}, polygon::GeoScale::length(offset), jt,
                                Clipper2Lib::EndType::Polygon, 2.0, polygon::GeoScale::length(arc_tolerance));
  Polygons rings;
  for (const auto& p : out)
    if (p.size() >= 3) rings.push_back(polygon::path_to_polygon(p));
  return rings;
}

void expect_same(const Polygons& got, const Polygons& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t r = 0; r < got.size(); ++r) {
    ASSERT_EQ(got[r].size(), want[r].size()) << "ring " << r;
    for (std::size_t i = 0; i < got[r].size(); ++i) {
      ASSERT_EQ(got[r][i].x, want[r][i].x) << "ring " << r << " vertex " << i;
      ASSERT_EQ(got[r][i].y, want[r][i].y) << "ring " << r << " vertex " << i;
    }
  }
}

Polygon regular(double cx, double cy, double r, int n, double phase, bool clockwise) {
  Polygon ring;
  for (int i = 0; i < n; ++i) {
    const double a = phase + (clockwise ? -1.0 : 1.0) * 2.0 * M_PI * i / n;
    ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return ring;
}

}  // namespace

// Convex rings of every size and phase, both orientations, grown and shrunk
// with each join, fine and coarse arcs, and rings with flat tops and bottoms
// (ties for the lowest vertex), slivers and repeated vertices: the offset is
// Clipper2's own, ring for ring and vertex for vertex.
TEST(OffsetPolygon, SameRingsAsClipper2) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> pos(-500, 500), rad(0.001, 80), phase(0, 2 * M_PI), dist(1e-7, 10);
  for (int k = 0; k < 3000; ++k) {
    const int n = 3 + k % 97;
    const bool cw = k % 3 == 0;
    const double ph = k % 5 == 0 ? 0.0 : k % 7 == 0 ? M_PI / n : phase(rng);  // some flat tops and bottoms
    Polygon ring = regular(pos(rng), pos(rng), rad(rng), n, ph, cw);
    if (k % 11 == 0) ring.push_back(ring.front());  // a closing duplicate
    if (k % 13 == 0) ring[1] = ring[0];             // a repeated vertex
    if (k % 17 == 0) ring[2] = {0.5 * (ring[1].x + ring[3 % ring.size()].x), 0.5 * (ring[1].y + ring[3 % ring.size()].y)};
    const double d = (k % 4 == 3 ? -1.0 : 1.0) * dist(rng);
    for (JoinStyle join : {JoinStyle::Round, JoinStyle::Miter, JoinStyle::Square}) {
      expect_same(polygon::offset_polygon(ring, join, d), inflate(ring, join, d));
    }
    expect_same(polygon::offset_polygon_within(ring, JoinStyle::Round, d, 0.001),
                std::fabs(d) * 0.002 <= 0.001 ? inflate(ring, JoinStyle::Round, d) : inflate(ring, JoinStyle::Round, d, 0.001));
    if (HasFatalFailure()) FAIL() << "case " << k << ": " << n << " vertices, offset " << d;
  }
  // Hulls of random point clouds: uneven sides, needle-sharp corners, far
  // from the origin, offsets from a grid unit to a thousand times the size.
  std::uniform_real_distribution<double> unit(0, 1), spread(-8, 3);
  for (int k = 0; k < 1500; ++k) {
    const double size = std::pow(10.0, spread(rng)), stretch = k % 3 == 0 ? 1e-3 : 1.0;
    const double x0 = k % 5 == 0 ? 9e10 : 0.0, y0 = k % 7 == 0 ? -9e10 : 0.0;
    std::vector<tolvik::geo::Point> cloud;
    for (int i = 0; i < 3 + k % 40; ++i) cloud.push_back({x0 + size * unit(rng), y0 + size * stretch * unit(rng)});
    Polygon ring = polygon::get_polygon_convex_hull(cloud);
    if (ring.size() < 3) continue;  // no ring to offset
    if (k % 2 == 0) std::reverse(ring.begin(), ring.end());
    const double d = std::max(1e-7, size * std::pow(10.0, 4 * unit(rng) - 3));
    for (JoinStyle join : {JoinStyle::Round, JoinStyle::Miter, JoinStyle::Square})
      expect_same(polygon::offset_polygon(ring, join, d), inflate(ring, join, d));
    if (HasFatalFailure()) FAIL() << "hull case " << k << ": " << ring.size() << " vertices, offset " << d;
  }
  // Axis-aligned rectangles and a thin sliver triangle.
  for (const Polygon& ring : {Polygon{{0, 0}, {10, 0}, {10, 5}, {0, 5}}, Polygon{{0, 0}, {0, 5}, {10, 5}, {10, 0}},
                              Polygon{{0, 0}, {100, 0}, {50, 1e-5}}, Polygon{{0, 0}, {1e-6, 0}, {1e-6, 1e-6}}})
    for (double d : {1e-7, 0.5, 3.0, -0.1})
      for (JoinStyle join : {JoinStyle::Round, JoinStyle::Miter, JoinStyle::Square})
        expect_same(polygon::offset_polygon(ring, join, d), inflate(ring, join, d));
}

namespace {

// The smallest width of the ring over many directions, near enough its true
// width to place offsets either side of the point where it vanishes.
double narrowest(const Polygon& ring) {
  double w = 1e300;
  for (int k = 0; k < 720; ++k) {
    const double c = std::cos(M_PI * k / 720), s = std::sin(M_PI * k / 720);
    double lo = 1e300, hi = -1e300;
    for (const auto& p : ring) {
      lo = std::min(lo, p.x * c + p.y * s);
      hi = std::max(hi, p.x * c + p.y * s);
    }
    w = std::min(w, hi - lo);
  }
  return w;
}

}  // namespace

// Shrinks around the distance at which a ring vanishes, where an offset that
// cannot leave anything skips Clipper2: slivers at any angle, stars, regular
// rings, self-crossing clouds, far from the origin and tiny, each join, fine
// and coarse arcs. Whatever Clipper2 would give (nothing, or the last sliver
// of the ring) comes back.
TEST(OffsetPolygon, ShrinksNearVanishingAreClipper2s) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> unit(0, 1), spread(-6, 4), near(0.99, 1.03);
  for (int k = 0; k < 1000; ++k) {
    const double size = std::pow(10.0, spread(rng));
    const double x0 = k % 9 == 0 ? 9e10 : 0.0;
    Polygon ring;
    switch (k % 4) {
      case 0: {  // a sliver rectangle at an angle
        const double a = M_PI * unit(rng), h = size * std::pow(10.0, -3 * unit(rng));
        for (auto [x, y] : {std::pair{0.0, 0.0}, {size, 0.0}, {size, h}, {0.0, h}})
          ring.push_back({x0 + x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)});
        break;
      }
      case 1: {  // a star: arcs at its inner corners when shrunk with round joins
        const int n = 2 * (3 + k % 9);
        for (int i = 0; i < n; ++i) {
          const double r = size * (i % 2 ? 1.0 : 0.2 + 0.7 * unit(rng)), a = 2 * M_PI * i / n;
          ring.push_back({x0 + r * std::cos(a), r * std::sin(a)});
        }
        break;
      }
      case 2:
        ring = regular(x0, 0.0, size, 3 + k % 60, 2 * M_PI * unit(rng), false);
        break;
      default:  // a cloud taken in order: crossing edges
        for (int i = 0; i < 3 + k % 12; ++i) ring.push_back({x0 + size * unit(rng), size * unit(rng)});
    }
    if (k % 2) std::reverse(ring.begin(), ring.end());
    const double d = -0.5 * narrowest(ring) * near(rng);
    if (std::fabs(d) < 1e-9) continue;  // left unchanged, without Clipper2
    for (JoinStyle join : {JoinStyle::Round, JoinStyle::Miter, JoinStyle::Square})
      expect_same(polygon::offset_polygon(ring, join, d), inflate(ring, join, d));
    for (double chord : {1e-5 * size, 1e-3 * size, 10.0 * size})
      expect_same(polygon::offset_polygon_within(ring, JoinStyle::Round, d, chord),
                  std::fabs(d) * 0.002 <= chord ? inflate(ring, JoinStyle::Round, d)
                                                : inflate(ring, JoinStyle::Round, d, chord));
    if (HasFatalFailure()) FAIL() << "case " << k << ": " << ring.size() << " vertices, offset " << d;
  }
}

// Convex rings shrunk by any share of their inner radius, where the union
// that ends InflatePaths is skipped: regular rings of every size and phase,
// rectangles (level and upright edges), hulls with needle corners, both
// orientations, far from the origin, each join.
TEST(OffsetPolygon, ConvexShrinksAreClipper2s) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> unit(0, 1), spread(-5, 4);
  for (int k = 0; k < 4000; ++k) {
    const double size = std::pow(10.0, spread(rng));
    const double x0 = k % 9 == 0 ? 9e10 : k % 5 == 0 ? -3e3 : 0.0, y0 = k % 7 == 0 ? 4e9 : 0.0;
    Polygon ring;
    double inner = size;
    switch (k % 3) {
      case 0: {
        const int n = 3 + k % 200;
        const double ph = k % 4 == 0 ? 0.0 : k % 6 == 0 ? M_PI / n : 2 * M_PI * unit(rng);
        ring = k % 8 == 0 ? polygon::get_circle_polygon({x0, y0}, size, n) : regular(x0, y0, size, n, ph, false);
        inner = size * std::cos(M_PI / n);
        break;
      }
      case 1: {
        const double w = size * (0.01 + unit(rng)), h = size * (0.01 + unit(rng));
        ring = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
        if (k % 2 == 0) {  // tilted
          const double a = M_PI * unit(rng);
          for (auto& p : ring) p = {x0 + (p.x - x0) * std::cos(a) - (p.y - y0) * std::sin(a),
                                    y0 + (p.x - x0) * std::sin(a) + (p.y - y0) * std::cos(a)};
        }
        inner = 0.5 * std::min(w, h);
        break;
      }
      default: {
        std::vector<tolvik::geo::Point> cloud;
        for (int i = 0; i < 3 + k % 60; ++i) cloud.push_back({x0 + size * unit(rng), y0 + size * unit(rng)});
        ring = polygon::get_polygon_convex_hull(cloud);
        inner = 0.5 * narrowest(ring);
      }
    }
    if (ring.size() < 3) continue;
    if (k % 2) std::reverse(ring.begin(), ring.end());
    const double d = -inner * std::pow(unit(rng), k % 4 == 0 ? 4.0 : 1.0);
    if (std::fabs(d) < 1e-9) continue;
    for (JoinStyle join : {JoinStyle::Round, JoinStyle::Miter, JoinStyle::Square})
      expect_same(polygon::offset_polygon(ring, join, d), inflate(ring, join, d));
    expect_same(polygon::offset_polygon_within(ring, JoinStyle::Round, d, 1e-3 * size),
                std::fabs(d) * 0.002 <= 1e-3 * size ? inflate(ring, JoinStyle::Round, d)
                                                    : inflate(ring, JoinStyle::Round, d, 1e-3 * size));
    if (HasFatalFailure()) FAIL() << "case " << k << ": " << ring.size() << " vertices, offset " << d;
  }
}

