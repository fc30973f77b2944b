/*
 * Checks the conversions between Ops, Geometry and polylines, and the box and heights that scan
 * lines have when shown. The conversions do not carry everything across, so the tests count the
 * surviving commands and check what replaces lost detail, such as the sign of a normal for an
 * arc's direction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ops/container/visual.hpp"
#include "ops/convert/geometry.hpp"
#include "ops/convert/polyline.hpp"

using tolvik::geo::CommandKind;
using tolvik::geo::Geometry;
using tolvik::ops::Axis;
using tolvik::ops::CommandType;
using tolvik::ops::State;
using tolvik::ops::container::Ops;
namespace convert = tolvik::ops::convert;
namespace container = tolvik::ops::container;

TEST(OpsToGeometry, ArcMarksNotUniformAndDropsOthers) {
  Ops ops;
  ops.move_to(1, 2, 3);
  ops.arc_to(10, 0, 5, 0, true);
  ops.quadratic_bezier_to({1, 1, 0}, {2, 2, 0});
  ops.scan_to(4, 4, 0, {1, 2});
  ops.set_power(0.5);
  ops.job_start();
  ops.bezier_to({1, 0, 0}, {2, 0, 0}, {3, 0, 0});
  // Set by hand to differ from the real move; the conversion must report the move to (1, 2, 3)
  // instead.
  ops.set_last_move_to({9, 9, 9});
  Geometry g = convert::to_geometry(ops);
  // Move, arc and cubic curve survive. The quadratic curve, the scan, the power change and the
  // marker are dropped.
  ASSERT_EQ(g.commands.size(), 3u);
  EXPECT_EQ(g.commands[0].kind, CommandKind::Move);
  EXPECT_EQ(g.commands[1].kind, CommandKind::Arc);
  // A clockwise arc is stored with its normal pointing down the z axis, and any arc clears
  // uniform_scalable.
  EXPECT_EQ(g.commands[1].b.z, -1.0);
  EXPECT_EQ(g.commands[1].a.x, 5.0);
  EXPECT_EQ(g.commands[2].kind, CommandKind::Bezier);
  EXPECT_FALSE(g.uniform_scalable);
  EXPECT_EQ(g.last_move_to.x, 1.0);
  EXPECT_EQ(g.last_move_to.z, 3.0);
  EXPECT_TRUE(convert::to_geometry(Ops()).uniform_scalable);
}

TEST(OpsFromGeometry, ArcDirectionFollowsNormalZ) {
  Geometry g;
  g.move_to(0, 0);
  g.arc_to_3d({10, 0, 0}, {5, 0, 0}, {0, 0, 1});
  g.arc_to_3d({0, 0, 0}, {-5, 0, 0}, {0, 0, -1});
  // NaN is not below zero, so this arc counts as counter-clockwise.
  g.arc_to_3d({1, 0, 0}, {1, 0, 0}, {0, 0, std::numeric_limits<double>::quiet_NaN()});
  g.last_move_to = {7, 8, 9};
  Ops ops = convert::from_geometry(g);
  ASSERT_EQ(ops.size(), 4u);
  auto cw = [&](std::size_t k) { return std::get<tolvik::ops::cmd::ArcTo>(ops[k].category).arc->clockwise; };
  EXPECT_FALSE(cw(1));
  EXPECT_TRUE(cw(2));
  EXPECT_FALSE(cw(3));
  EXPECT_EQ(ops.last_move_to().y, 8.0);
}

// The flag decides whether the first point becomes a move or a line. The state is written even
// when there are no points.
TEST(OpsFromPolyline, StateFirstThenPoints) {
  State s;
  s.feed_rate = 100;
  Ops only_state = convert::from_polyline({}, true, &s);
  EXPECT_EQ(only_state.size(), 2u);  // power and feed rate
  Ops moved = convert::from_polyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, true, nullptr);
  EXPECT_EQ(moved.command_type(0), CommandType::MoveTo);
  EXPECT_EQ(moved.command_type(2), CommandType::LineTo);
  Ops lines = convert::from_polyline({{0, 0, 0}, {1, 0, 0}}, false, nullptr);
  EXPECT_EQ(lines.command_type(0), CommandType::LineTo);
}

TEST(ScanlineBbox, SpansFromPreviousMoveOrScan) {
  Ops ops;
  EXPECT_FALSE(container::scanline_bbox(ops));
  ops.move_to(0, 5);
  ops.line_to(50, 50);  // does not move the scan start
  ops.scan_to(10, 5, 0, {});
  auto box = container::scanline_bbox(ops);
  ASSERT_TRUE(box);
  // The box is x, y, width, height. The scan runs from (0, 5) to (10, 5), so the height is 0.
  EXPECT_EQ(*box, (std::array<double, 4>{0, 5, 10, 0}));
  Ops first;
  first.scan_to(3, 4, 0, {});
  EXPECT_EQ(*container::scanline_bbox(first), (std::array<double, 4>{0, 0, 3, 4}));
}

TEST(ScanlineBbox, IgnoresNan) {
  Ops ops;
  ops.move_to(std::nan(""), 1);
  ops.scan_to(2, 3, 0, {});
  // The NaN start contributes no x, leaving 2 with width 0, while its y still counts: 1 to 3 gives
  // height 2.
  EXPECT_EQ(*container::scanline_bbox(ops), (std::array<double, 4>{2, 1, 0, 2}));
}

// An A axis value replaces y, ahead of B even when B is listed first; X and Z leave y alone.
// Baking writes the replaced y into a new sequence and keeps the axis values.
TEST(VisualY, PriorityAndBake) {
  Ops ops;
  ops.move_to(0, 5, 0, tolvik::ops::AxisValues{{Axis::B(), 1.0}, {Axis::A(), 30.0}});
  ops.scan_to(10, 5, 0, {7}, tolvik::ops::AxisValues{{Axis::A(), 60.0}});
  ops.line_to(1, 2, 0, tolvik::ops::AxisValues{{Axis::X(), 9.0}, {Axis::Z(), 9.0}});
  EXPECT_EQ(*container::scanline_bbox(ops), (std::array<double, 4>{0, 30, 10, 30}));
  Ops baked = container::bake_visual_positions(ops);
  EXPECT_EQ(baked[0].end()->y, 30.0);
  EXPECT_EQ(baked[1].end()->y, 60.0);
  EXPECT_EQ(baked[2].end()->y, 2.0);
  EXPECT_EQ(baked[1].extra_axes->size(), 1u);
  EXPECT_EQ(ops[0].end()->y, 5.0);  // source untouched
}
