/*
 * Grows closed contours by a fixed amount and checks where their edges land. Each test draws its
 * contours into one Geometry, passes it through grow_geometry and, in most cases, reduces the
 * result to Ring values with rings_of for expect_box to compare. Rings are sorted by left edge, so
 * an index names a known contour whatever order the result has.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "geo/algo/offset.hpp"
#include "geo/geometry.hpp"

using namespace tolvik::geo;
namespace offset = tolvik::geo::algo::offset;

namespace {

Geometry& square(Geometry& g, double x0, double y0, double x1, double y1, double z = 0.0) {
  g.move_to(x0, y0, z).line_to(x1, y0, z).line_to(x1, y1, z).line_to(x0, y1, z).line_to(x0, y0, z);
  return g;
}

struct Ring {
  Rect box;
  double z;
  bool closed;
};

// Needs at least one point in every segment, since the box and height start from the first. Closed
// means that the end points match exactly, without tolerance.
std::vector<Ring> rings_of(const Geometry& g) {
  std::vector<Ring> out;
  for (const auto& seg : g.segments()) {
    Ring r{{seg[0].x, seg[0].y, seg[0].x, seg[0].y}, seg[0].z, seg.front().x == seg.back().x && seg.front().y == seg.back().y};
    for (const Point3& p : seg) {
      r.box = {std::min(r.box.x_min, p.x), std::min(r.box.y_min, p.y), std::max(r.box.x_max, p.x),
               std::max(r.box.y_max, p.y)};
      EXPECT_EQ(p.z, seg[0].z);
    }
    out.push_back(r);
  }
  std::sort(out.begin(), out.end(), [](const Ring& a, const Ring& b) { return a.box.x_min < b.box.x_min; });
  return out;
}

void expect_box(const Ring& r, double x0, double y0, double x1, double y1, double tol = 1e-6) {
  EXPECT_NEAR(r.box.x_min, x0, tol);
  EXPECT_NEAR(r.box.y_min, y0, tol);
  EXPECT_NEAR(r.box.x_max, x1, tol);
  EXPECT_NEAR(r.box.y_max, y1, tol);
}

}  // namespace

// Nesting alternates solid, hole, solid. Growing by 0.5 takes the outer 0..20 to -0.5..20.5,
// narrows the hole 5..15 to 5.5..14.5 and widens the island 9..11 to 8.5..11.5.
TEST(GrowGeometry, HoleShrinksWhileSolidAndIslandGrow) {
  Geometry g;
  square(g, 0, 0, 20, 20);
  square(g, 5, 5, 15, 15);
  square(g, 9, 9, 11, 11);
  const Geometry grown = offset::grow_geometry(g, 0.5);
  const auto rings = rings_of(grown);
  ASSERT_EQ(rings.size(), 3u);
  expect_box(rings[0], -0.5, -0.5, 20.5, 20.5);
  expect_box(rings[1], 5.5, 5.5, 14.5, 14.5);
  expect_box(rings[2], 8.5, 8.5, 11.5, 11.5);
  for (const Ring& r : rings) EXPECT_TRUE(r.closed);
  EXPECT_TRUE(grown.uniform_scalable);
  EXPECT_EQ(grown.last_move_to.x, 0.0);
  for (const Command& c : grown.commands) EXPECT_TRUE(c.kind == CommandKind::Move || c.kind == CommandKind::Line);
}

TEST(GrowGeometry, EachSolidKeepsItsHeight) {
  Geometry g;
  square(g, 0, 0, 4, 4, -1.0);
  square(g, 10, 0, 14, 4, -3.0);
  const auto rings = rings_of(offset::grow_geometry(g, 1.0));
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0].z, -1.0);
  EXPECT_EQ(rings[1].z, -3.0);
  expect_box(rings[1], 9, -1, 15, 5);
}

TEST(GrowGeometry, ArcsComeBackAsLines) {
  Geometry g;
  // Two half circles around the origin: the centre is given relative to the arc's start, -5 from
  // (5, 0) and +5 from (-5, 0).
  g.move_to(5, 0).arc_to(-5, 0, -5, 0, false).arc_to(5, 0, 5, 0, false);
  const Geometry grown = offset::grow_geometry(g, 1.0);
  const auto rings = rings_of(grown);
  ASSERT_EQ(rings.size(), 1u);
  expect_box(rings[0], -6, -6, 6, 6, 0.1);  // the flattened circle
  for (const Command& c : grown.commands) EXPECT_NE(c.kind, CommandKind::Arc);
}

TEST(GrowGeometry, NothingClosedGivesAnEmptyGeometry) {
  Geometry open;
  open.move_to(0, 0).line_to(10, 0).line_to(10, 10);
  Geometry flat;  // a closed contour without area
  flat.move_to(0, 0).line_to(10, 0).line_to(0, 0);
  for (const Geometry& g : {Geometry{}, open, flat}) {
    const Geometry grown = offset::grow_geometry(g, 1.0);
    EXPECT_TRUE(grown.commands.empty());
    EXPECT_TRUE(grown.uniform_scalable);
  }
}

TEST(GrowGeometry, SolidOrderIsStable) {
  Geometry g;
  square(g, 20, 0, 24, 4);
  square(g, 0, 0, 4, 4);
  const Geometry first = offset::grow_geometry(g, 0.5);
  ASSERT_FALSE(first.commands.empty());
  // Reads the commands directly, because rings_of would sort the contours and hide their order.
  // The square at x 20 was drawn first, so the leftmost x of the first contour is 20 - 0.5 = 19.5.
  double first_x_min = first.commands.front().end.x;
  const auto segments = first.segments();
  for (const Point3& p : segments.front()) first_x_min = std::min(first_x_min, p.x);
  EXPECT_NEAR(first_x_min, 19.5, 1e-6);  // the first contour comes first
  for (int i = 0; i < 5; ++i) EXPECT_EQ(offset::grow_geometry(g, 0.5), first);
}
