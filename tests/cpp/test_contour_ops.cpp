/*
 * Checks operations that reverse, reorient, filter, close and group contours, mostly by comparing
 * their output with command lists built by hand. Small squares stand for solids and holes: nesting
 * depth decides the role, and the sign of the area shows the direction. Inputs often get a false
 * uniform_scalable or a stray last_move_to first, because the operations differ in whether they
 * copy these fields or reset them. The concat helper joins only the commands, so lists built with
 * it are compared through that field.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "geo/algo/analysis.hpp"
#include "geo/algo/contour_ops.hpp"
#include "geo/geometry.hpp"

using namespace tolvik::geo;
namespace algo = tolvik::geo::algo;

namespace tolvik::geo {
// Readable failure output for command lists.
inline void PrintTo(const Command& c, std::ostream* os) {
  *os << "{kind " << int(c.kind) << " end (" << c.end.x << ", " << c.end.y << ", " << c.end.z << ") a (" << c.a.x
      << ", " << c.a.y << ", " << c.a.z << ") b (" << c.b.x << ", " << c.b.y << ", " << c.b.z << ")}";
}
}  // namespace tolvik::geo

namespace {

// Closed square, counter-clockwise unless `cw`, starting at its lower-left corner.
Geometry square(double x0, double y0, double x1, double y1, bool cw = false) {
  Geometry g;
  g.move_to(x0, y0);
  // Both branches visit the same corners; going up the left side first makes the area negative.
  if (cw) {
    g.line_to(x0, y1).line_to(x1, y1).line_to(x1, y0);
  } else {
    g.line_to(x1, y0).line_to(x1, y1).line_to(x0, y1);
  }
  g.line_to(x0, y0);
  return g;
}

Geometry concat(const std::vector<Geometry>& parts) {
  Geometry g;
  for (const Geometry& p : parts) g.commands.insert(g.commands.end(), p.commands.begin(), p.commands.end());
  return g;
}

// The area is signed: a counter-clockwise 10 by 10 square gives 100, a clockwise 6 by 6 one -36.
double area(const Geometry& g) { return algo::get_subpath_area_from_array(g.commands, 0); }

Command mv(double x, double y) { return Command::move({x, y, 0}); }
Command ln(double x, double y) { return Command::line({x, y, 0}); }

}  // namespace

TEST(ReverseContour, Lines) {
  Geometry g;
  g.move_to(0, 0).line_to(10, 0).line_to(10, 10).line_to(0, 0);
  g.uniform_scalable = false;
  // Neither this point nor the false flag above may reach the result, which has to show (0, 0, 0)
  // and true.
  g.last_move_to = {7, 7, 7};
  Geometry r = algo::reverse_contour(g);
  EXPECT_EQ(r.commands, (std::vector<Command>{mv(0, 0), ln(10, 10), ln(10, 0), ln(0, 0)}));
  EXPECT_EQ(r.last_move_to, (Point3{0, 0, 0}));
  EXPECT_TRUE(r.uniform_scalable);
  EXPECT_EQ(algo::reverse_contour(r).commands, g.commands);
}

TEST(ReverseContour, ArcKeepsCentreAndFlipsDirection) {
  Geometry g;
  // The second argument is the centre relative to the start: (1, 0) + (-1, 0) puts it at the
  // origin. Seen from the new start (-1, 0) that becomes (1, 0), the stray z of 0.5 is dropped,
  // and the normal turns over to keep the same half of the circle.
  g.commands = {mv(1, 0), Command::arc({-1, 0, 0}, {-1, 0, 0.5}, {0, 0, 1})};
  Geometry r = algo::reverse_contour(g);
  EXPECT_EQ(r.commands, (std::vector<Command>{mv(-1, 0), Command::arc({1, 0, 0}, {1, 0, 0}, {0, 0, -1})}));
}

TEST(ReverseContour, BezierSwapsControls) {
  Geometry g;
  g.move_to(0, 0).bezier_to({1, 2, 0}, {3, 4, 0}, {5, 0, 0}).bezier_to({6, 1, 0}, {7, 2, 0}, {0, 0, 0});
  Geometry r = algo::reverse_contour(g);
  // The last curve comes first, with its controls swapped and the end of the curve before it, (5,
  // 0), as its new end.
  EXPECT_EQ(r.commands, (std::vector<Command>{mv(0, 0), Command::bezier({7, 2, 0}, {6, 1, 0}, {5, 0, 0}),
                                              Command::bezier({3, 4, 0}, {1, 2, 0}, {0, 0, 0})}));
}

TEST(ReverseContour, CopiesWhatItCannotReverse) {
  Geometry lines;
  // With no leading Move the start is unknown, so the commands come back in their order and the
  // false flag is kept, unlike after a real reversal.
  lines.commands = {ln(1, 0), ln(2, 0)};
  lines.uniform_scalable = false;
  Geometry r = algo::reverse_contour(lines);
  EXPECT_EQ(r, lines);
  EXPECT_FALSE(r.uniform_scalable);
  EXPECT_TRUE(algo::reverse_contour(Geometry{}).empty());
}

// Each subpath is reversed on its own, with its own Move.
TEST(ReverseContour, SeveralSubpaths) {
  Geometry g;
  g.commands = {mv(0, 0), ln(1, 0), mv(5, 5), ln(6, 5)};
  EXPECT_EQ(algo::reverse_contour(g).commands, (std::vector<Command>{mv(1, 0), ln(0, 0), mv(6, 5), ln(5, 5)}));
}

TEST(NormalizeWindingOrders, SolidsCcwHolesCw) {
  EXPECT_TRUE(algo::normalize_winding_orders(std::vector<Geometry>{}).empty());

  auto one = algo::normalize_winding_orders({square(0, 0, 10, 10, true)});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(area(one[0]), 100.0, 1e-9);

  std::vector<Geometry> nested{square(0, 0, 10, 10), square(2, 2, 8, 8)};
  auto out = algo::normalize_winding_orders(nested);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], nested[0]);
  // Depth 1 makes this square a hole, so its counter-clockwise input is turned round.
  EXPECT_EQ(out[1].commands, algo::reverse_contour(nested[1]).commands);
  EXPECT_NEAR(area(out[1]), -36.0, 1e-9);
}

TEST(NormalizeWindingOrders, InvalidCopiedEmptyDropped) {
  Geometry open;
  open.move_to(0, 0).line_to(5, 0).line_to(5, 5);
  open.uniform_scalable = false;
  auto out = algo::normalize_winding_orders({open, Geometry{}, square(0, 0, 1, 1, true)});
  // Three inputs give two outputs, so an output index need not match its input index.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], open);
  EXPECT_FALSE(out[0].uniform_scalable);
  EXPECT_GT(area(out[1]), 0.0);
}

TEST(FilterToExternalContours, KeepsEvenDepths) {
  EXPECT_TRUE(algo::filter_to_external_contours(std::vector<Geometry>{}).empty());
  std::vector<Geometry> three{square(0, 0, 10, 10, true), square(2, 2, 8, 8), square(4, 4, 6, 6, true)};
  auto out = algo::filter_to_external_contours(three);
  // Depths 0, 1 and 2 come in; 0 and 2 stay, and both arrive clockwise and leave
  // counter-clockwise.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(area(out[0]), 100.0, 1e-9);
  EXPECT_NEAR(area(out[1]), 4.0, 1e-9);
  EXPECT_EQ(geometry_rect(out[1]).x_min, 4.0);
}

TEST(FilterToExternalContours, InvalidKeptOnlyWhenCcwClosedInXY) {
  // Closed in XY but 1e-3 higher at the end: invalid as a contour, yet its
  // vertex list is closed and counter-clockwise.
  Geometry lifted = square(0, 0, 1, 1);
  lifted.commands.back().end.z = 1e-3;
  Geometry lifted_cw = square(0, 0, 1, 1, true);
  lifted_cw.commands.back().end.z = 1e-3;
  Geometry open;
  open.move_to(0, 0).line_to(5, 0);
  auto out = algo::filter_to_external_contours({lifted, lifted_cw, open});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], lifted);
}

TEST(RemoveInnerEdges, DropsHolesKeepsOpenPathsLast) {
  Geometry empty = algo::remove_inner_edges(Geometry{});
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.last_move_to, (Point3{0, 0, 0}));

  Geometry nested = concat({square(0, 0, 10, 10), square(2, 2, 8, 8, true), square(4, 4, 6, 6)});
  nested.uniform_scalable = false;
  nested.last_move_to = {4, 4, 0};
  Geometry out = algo::remove_inner_edges(nested);
  EXPECT_EQ(out.commands, concat({square(0, 0, 10, 10), square(4, 4, 6, 6)}).commands);
  EXPECT_EQ(out.last_move_to, (Point3{4, 4, 0}));
  EXPECT_TRUE(out.uniform_scalable);

  Geometry open;
  open.move_to(20, 0).line_to(30, 0).line_to(30, 5);
  Geometry zero_area;
  zero_area.move_to(40, 0).line_to(41, 0).line_to(40, 0);
  Geometry mixed = concat({open, square(0, 0, 1, 1, true), zero_area});
  // The closed square moves ahead of the open path and stays clockwise, as winding is not touched
  // here. The there-and-back path is closed but encloses nothing, so it goes.
  EXPECT_EQ(algo::remove_inner_edges(mixed).commands, concat({square(0, 0, 1, 1), open}).commands);
}

TEST(CloseAllContours, ClosesOnlyOpenContours) {
  Geometry g;
  g.commands = {mv(0, 0), ln(5, 0), ln(5, 5), mv(10, 10), ln(12, 10), ln(12, 12), ln(10, 10)};
  g.uniform_scalable = false;
  Geometry out = algo::close_all_contours(g);
  std::vector<Command> expected = g.commands;
  // The closing line goes at index 3, before the second Move; the second contour already ends on
  // its Move point.
  expected.insert(expected.begin() + 3, ln(0, 0));
  EXPECT_EQ(out.commands, expected);
  EXPECT_EQ(out.last_move_to, g.last_move_to);
  EXPECT_TRUE(out.uniform_scalable);

  Geometry empty;
  empty.uniform_scalable = false;
  EXPECT_FALSE(algo::close_all_contours(empty).uniform_scalable);
}

TEST(CloseAllContours, LoneMoveAndLeadingCommands) {
  Geometry g;
  g.commands = {ln(1, 0), ln(1, 1), mv(3, 3)};
  // Without a Move the closing line goes to the end of the first command, (1, 0), not to the
  // origin. A lone Move gets a line of zero length.
  EXPECT_EQ(algo::close_all_contours(g).commands,
            (std::vector<Command>{ln(1, 0), ln(1, 1), ln(1, 0), mv(3, 3), ln(3, 3)}));
}

TEST(SplitIntoComponents, GroupsByContainment) {
  EXPECT_TRUE(algo::split_into_components(Geometry{}).empty());

  Geometry two = concat({square(0, 0, 10, 10), square(20, 0, 30, 10), square(22, 2, 28, 8, true), square(2, 2, 8, 8, true)});
  two.uniform_scalable = false;
  two.last_move_to = {9, 9, 9};
  auto out = algo::split_into_components(two);
  ASSERT_EQ(out.size(), 2u);
  // Contours 0 and 3 belong together although others lie between them in the path.
  EXPECT_EQ(out[0].commands, concat({square(0, 0, 10, 10), square(2, 2, 8, 8, true)}).commands);
  EXPECT_EQ(out[1].commands, concat({square(20, 0, 30, 10), square(22, 2, 28, 8, true)}).commands);
  for (const Geometry& c : out) {
    EXPECT_EQ(c.last_move_to, (Point3{0, 0, 0}));
    // The flag is taken over from the input, while last_move_to above is reset.
    EXPECT_FALSE(c.uniform_scalable);
  }
}

// The stack visits the last pushed neighbour first.
TEST(SplitIntoComponents, DepthFirstOrder) {
  Geometry g = concat({square(0, 0, 10, 10), square(1, 1, 2, 2), square(5, 5, 6, 6)});
  auto out = algo::split_into_components(g);
  ASSERT_EQ(out.size(), 1u);
  // Contour 0 pushes 1 and then 2, so 2 is popped and written first.
  EXPECT_EQ(out[0].commands, concat({square(0, 0, 10, 10), square(5, 5, 6, 6), square(1, 1, 2, 2)}).commands);
}

TEST(SplitIntoComponents, DegenerateInputs) {
  Geometry single = square(0, 0, 1, 1);
  single.uniform_scalable = false;
  auto one = algo::split_into_components(single);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], single);
  EXPECT_FALSE(one[0].uniform_scalable);

  Geometry open_paths;
  open_paths.move_to(0, 0).line_to(1, 0).move_to(5, 5).line_to(6, 5);
  EXPECT_TRUE(algo::split_into_components(open_paths).empty());

  // An open path beside a closed square belongs to no component.
  Geometry mixed = concat({open_paths, square(0, 0, 1, 1)});
  auto out = algo::split_into_components(mixed);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].commands, square(0, 0, 1, 1).commands);
}
