#include <gtest/gtest.h>

#include <vector>

#include "geo/algo/enclosure.hpp"
#include "geo/algo/intersect.hpp"
#include "geo/geometry.hpp"

using namespace tolvik::geo;
namespace algo = tolvik::geo::algo;

namespace {

// Closed axis-aligned square; counter-clockwise unless `cw`.
Geometry square(double x0, double y0, double x1, double y1, bool cw = false) {
  Geometry g;
  if (cw)
    g.move_to(x0, y0).line_to(x0, y1).line_to(x1, y1).line_to(x1, y0).line_to(x0, y0);
  else
    g.move_to(x0, y0).line_to(x1, y0).line_to(x1, y1).line_to(x0, y1).line_to(x0, y0);
  return g;
}

Geometry append(Geometry a, const Geometry& b) {
  a.commands.insert(a.commands.end(), b.commands.begin(), b.commands.end());
  return a;
}

bool crosses(const Geometry& a, const Geometry& b) { return algo::data_intersect(a.commands, b.commands, false, false); }
bool self(const Geometry& g, bool t) { return algo::check_self_intersection_from_array(g.commands, t); }

}  // namespace

TEST(PrecomputeCmdSegments, SkipsMovesAndStartsAtTheOrigin) {
  Geometry g;
  g.line_to(2, 1).move_to(5, 5).arc_to(7, 5, 1, 0, false);
  const auto rows = algo::precompute_cmd_segments(g.commands);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].command_index, 0u);
  ASSERT_EQ(rows[0].segments.size(), 1u);
  EXPECT_EQ(rows[0].segments[0].first, (Point3{0, 0, 0}));
  EXPECT_EQ(rows[0].bounds.x_min, 0.0);
  EXPECT_EQ(rows[0].bounds.y_min, 0.0);
  EXPECT_EQ(rows[0].bounds.x_max, 2.0);
  EXPECT_EQ(rows[0].bounds.y_max, 1.0);
  EXPECT_EQ(rows[1].command_index, 2u);
  EXPECT_GT(rows[1].segments.size(), 10u);  // a half circle of radius 1 at resolution 0.1
  EXPECT_DOUBLE_EQ(rows[1].bounds.x_min, 5.0);
  EXPECT_DOUBLE_EQ(rows[1].bounds.x_max, 7.0);
  EXPECT_NEAR(rows[1].bounds.y_min, 4.0, 1e-9);  // counter-clockwise from (5, 5) runs below the centre
  EXPECT_DOUBLE_EQ(rows[1].bounds.y_max, 5.0);
}

TEST(DataIntersect, TwoPaths) {
  Geometry moves;
  moves.move_to(0, 0).move_to(1, 1);
  EXPECT_FALSE(crosses(Geometry{}, Geometry{}));
  EXPECT_FALSE(crosses(moves, moves));
  EXPECT_FALSE(crosses(square(0, 0, 2, 2), Geometry{}));

  Geometry diag, anti, touch, along, far;
  diag.move_to(0, 0).line_to(2, 2);
  anti.move_to(0, 2).line_to(2, 0);
  touch.move_to(1, 1).line_to(3, 0);  // starts on diag
  along.move_to(1, 1).line_to(3, 3);  // collinear overlap only
  far.move_to(10, 10).line_to(12, 12);
  EXPECT_TRUE(crosses(diag, anti));
  EXPECT_TRUE(crosses(diag, touch));
  EXPECT_FALSE(crosses(diag, along));
  EXPECT_FALSE(crosses(diag, far));
  // Every row is found, not only the first candidates of the index.
  Geometry many;
  many.move_to(100, 0);
  for (int k = 1; k <= 50; ++k) many.line_to(100 + k, (k % 2) * 1.0);
  many.move_to(0, 2).line_to(2, 0);
  EXPECT_TRUE(crosses(many, diag));
  EXPECT_TRUE(crosses(diag, many));
  // Arcs are linearised: a circle crossing a chord through it.
  Geometry circle, chord;
  circle.move_to(1, 0).arc_to(-1, 0, -1, 0, false).arc_to(1, 0, 1, 0, false);
  chord.move_to(-2, 0.5).line_to(2, 0.5);
  EXPECT_TRUE(crosses(circle, chord));
}

TEST(SelfIntersection, Contours) {
  const Geometry sq = square(0, 0, 2, 2);
  EXPECT_FALSE(self(sq, false));
  EXPECT_TRUE(self(sq, true));  // the last Line meets the first: not consecutive

  Geometry eight;
  eight.move_to(0, 0).line_to(2, 2).line_to(2, 0).line_to(0, 2).line_to(0, 0);
  EXPECT_TRUE(self(eight, false));
  EXPECT_TRUE(self(eight, true));

  // An open path whose vertex (2, 0) lies on its own first edge.
  Geometry tee;
  tee.move_to(0, 0).line_to(4, 0).line_to(4, 2).line_to(2, 0).line_to(2, -2);
  EXPECT_FALSE(self(tee, false));
  EXPECT_TRUE(self(tee, true));

  // Two subpaths crossing each other are not a self-intersection.
  EXPECT_FALSE(self(append(square(0, 0, 2, 2), square(1, 1, 3, 3)), false));
  EXPECT_TRUE(self(append(square(0, 0, 2, 2), eight), false));
}

TEST(SelfIntersection, CommandsWithoutMove) {
  // Without a Move the list is tested whole, from the origin: (0,0)-(2,2) crosses (2,0)-(0,2).
  Geometry bare;
  bare.line_to(2, 2).line_to(2, 0).line_to(0, 2);
  EXPECT_TRUE(self(bare, false));
  // Before the first Move the same commands are not tested at all.
  Geometry lead = bare;
  lead.move_to(5, 5).line_to(6, 6);
  EXPECT_FALSE(self(lead, false));
}

TEST(SelfIntersection, LoopInsideOneBezierIsNotReported) {
  Geometry loop;
  loop.move_to(0, 0).bezier_to({3, 2, 0}, {-1, 2, 0}, {2, 0, 0});
  EXPECT_FALSE(self(loop, false));
  EXPECT_FALSE(self(loop, true));
}

TEST(DoesEnclose, BoxesAndWindings) {
  const Geometry outer = square(0, 0, 10, 10);
  const Geometry inner = square(4, 4, 6, 6);
  EXPECT_FALSE(algo::does_enclose(Geometry{}, inner));
  EXPECT_FALSE(algo::does_enclose(outer, Geometry{}));
  EXPECT_TRUE(algo::does_enclose(outer, inner));
  EXPECT_FALSE(algo::does_enclose(square(0, 0, 10, 10, true), inner));  // count -1
  EXPECT_FALSE(algo::does_enclose(inner, outer));
  EXPECT_FALSE(algo::does_enclose(outer, square(4, 4, 10.000001, 6)));

  // A corner of b on a's bottom edge.
  Geometry diamond;
  diamond.move_to(5, 0).line_to(6, 1).line_to(5, 2).line_to(4, 1).line_to(5, 0);
  EXPECT_FALSE(algo::does_enclose(outer, diamond));

  const Geometry with_hole = append(outer, square(3, 3, 7, 7, true));
  EXPECT_FALSE(algo::does_enclose(with_hole, inner));
  EXPECT_TRUE(algo::does_enclose(with_hole, square(8, 8, 9, 9)));
  EXPECT_TRUE(algo::does_enclose(append(outer, square(3, 3, 7, 7)), inner));  // count 2

  Geometry open;
  open.move_to(0, 0).line_to(10, 0).line_to(10, 10).line_to(0, 10);
  EXPECT_FALSE(algo::does_enclose(open, inner));
}
