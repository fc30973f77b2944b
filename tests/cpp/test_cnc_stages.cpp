// The aggregate and machine-transform stages over assembler outputs, which
// only an assembler spec could produce from Python.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cnc/execution/aggregate.hpp"
#include "cnc/execution/machine_transform.hpp"
#include "ops/assembly/mod.hpp"

using namespace tolvik;
using cnc::execution::MachineTransformCompute;
using cnc::execution::OpsAggregate;
using ops::assembly::AssemblyOutput;
namespace specs = cnc::execution::specs;

namespace {

// An output with a single cut: a move to `from`, a line to `to`, and poses that agree with both.
// Tests that need poses at odds with the motion build their output by hand.
pipeline::SharedOutput assembled(geo::Point3 from, geo::Point3 to, bool scalable = false,
                                 std::optional<std::pair<double, double>> dims = std::nullopt) {
  AssemblyOutput o;
  o.ops.move_to(from.x, from.y, from.z);
  o.ops.line_to(to.x, to.y, to.z);
  o.start.pos = from;
  o.end.pos = to;
  o.is_scalable = scalable;
  o.source_dimensions = dims;
  return pipeline::SharedOutput(pipeline::box(std::move(o)));
}

specs::AggregateSpec one_group(std::vector<specs::AggregateInput> inputs, specs::LinkMode link = {}) {
  specs::AggregateSpec s;
  specs::AggregateGroup g;
  g.inputs = std::move(inputs);
  g.link_mode = link;
  s.groups.push_back(std::move(g));
  return s;
}

std::vector<geo::Point3> ends(const ops::container::Ops& ops) {
  std::vector<geo::Point3> out;
  // Commands without an end point, such as layer marks or power settings, give null and are
  // skipped, so positions in this list need not match command indices.
  for (const auto& c : ops.cmds())
    if (const geo::Point3* p = c.end()) out.push_back(*p);
  return out;
}

// The reference points into the outcome, which must outlive it. Passing a temporary works only
// within one full expression, as where ends() copies the points out at once. An outcome holding an
// error makes std::get throw.
const specs::AggregateOutput& aggregate_of(const pipeline::StageOutcome& out) {
  return *pipeline::downcast<specs::AggregateOutput>(std::get<pipeline::Output>(out).get());
}

void expect_points(const std::vector<geo::Point3>& got, const std::vector<geo::Point3>& want) {
  // Guards the indexing below; it leaves only this helper, so the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << i;
    EXPECT_NEAR(got[i].z, want[i].z, 1e-9) << i;
  }
}

}  // namespace

TEST(OpsAggregate, SequentialLinksRetractTravelPlungeAndLift) {
  pipeline::Results r{{"a", assembled({0, 0, -1}, {10, 0, -1})}, {"b", assembled({20, 5, -1}, {30, 5, -1})}};
  OpsAggregate agg(one_group({specs::AggregateInput::of_key("a"), specs::AggregateInput::of_key("b")}, {true, 2.0}));
  pipeline::NoCallbacks cb;
  // Down to the stock top at rapid, below it at feed: b may begin over uncut stock.
  const pipeline::StageOutcome out = agg.run(cb, r);
  const auto& ops = aggregate_of(out).ops;
  // After a's two points: lift to 2, travel at 2 to (20, 5), rapid down to 0, feed down to -1.
  // Then b's own move repeats (20, 5, -1) before its line, and a last lift ends the group at 2.
  expect_points(ends(ops), {{0, 0, -1}, {10, 0, -1}, {10, 0, 2}, {20, 5, 2}, {20, 5, 0}, {20, 5, -1}, {20, 5, -1},
                            {30, 5, -1}, {30, 5, 2}});
  // Index 4 is the rapid descent to 0 and index 5 the feed from there to -1.
  EXPECT_FALSE(ops.cmds()[4].is_cutting());
  EXPECT_TRUE(ops.cmds()[5].is_cutting());
}

TEST(OpsAggregate, ScalesWhenEitherDimensionDiffersAndLinksFollowTheScale) {
  pipeline::NoCallbacks cb;
  struct Case {
    std::pair<double, double> target;
    double scale;
  };
  // The scale is the smaller of the two ratios to the source size 100 x 50: {50, 20} gives
  // min(0.5, 0.4) = 0.4, and {100, 25} gives min(1, 0.5) = 0.5. A zero target leaves the size
  // alone.
  for (Case c : {Case{{50, 20}, 0.4}, Case{{100, 25}, 0.5}, Case{{50, 50}, 0.5}, Case{{100, 50}, 1.0}, Case{{0, 0}, 1.0}}) {
    pipeline::Results r{{"a", assembled({0, 0, 0}, {10, 0, 0})},
                        {"b", assembled({20, 10, 0}, {40, 10, 0}, true, std::make_pair(100.0, 50.0))}};
    specs::AggregateInput b = specs::AggregateInput::of_key("b");
    b.target_dimensions = c.target;
    // Placement follows scaling, so the shift itself is not scaled: at 0.4, b's start x is 20 *
    // 0.4 + 5 = 13, not 25 * 0.4 = 10.
    b.placement_matrix[0][3] = 5.0;  // then shifted 5 in x
    // With links at height 0 the lift repeats (10, 0, 0). b starts and ends at that height, so no
    // descent and no closing lift are added.
    OpsAggregate agg(one_group({specs::AggregateInput::of_key("a"), b}, {true, 0.0}));
    const double s = c.scale;
    // The travel to b's start lands where b's scaled, placed path begins.
    expect_points(ends(aggregate_of(agg.run(cb, r)).ops),
                  {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {20 * s + 5, 10 * s, 0}, {20 * s + 5, 10 * s, 0},
                   {40 * s + 5, 10 * s, 0}});
  }
}

TEST(OpsAggregate, NestedAggregateIsAppendedUnplacedAndUnlinked) {
  specs::AggregateOutput inner;
  inner.ops.line_to(1, 2, 3);
  pipeline::Results r{{"a", assembled({0, 0, 0}, {1, 0, 0})},
                      {"n", pipeline::SharedOutput(pipeline::box(std::move(inner)))},
                      {"b", assembled({1, 0, 0}, {2, 0, 0})}};
  specs::AggregateInput n = specs::AggregateInput::of_key("n");
  // Would move the nested line to x = 101 if it were applied; the expected point stays at x = 1.
  n.placement_matrix[0][3] = 100.0;
  // The link height 0 lies below the nested line's end at z = 3, so the link's first point goes
  // down to (1, 2, 0) before travelling.
  OpsAggregate agg(one_group({specs::AggregateInput::of_key("a"), n, specs::AggregateInput::of_key("b")}, {true, 0.0}));
  pipeline::NoCallbacks cb;
  // After "a": the nested line as it is; the link to b starts where that left
  // the tool, (1, 2, 3), not where "a" ended.
  expect_points(ends(aggregate_of(agg.run(cb, r)).ops),
                {{0, 0, 0}, {1, 0, 0}, {1, 2, 3}, {1, 2, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}});
}

TEST(OpsAggregate, LinksStartWhereTheToolIsAndSkipStepsWithoutMotion) {
  // "a" reports a zero end pose (a face that wrote nothing came last), "e"
  // writes no motion at all: neither may send the tool to (0, 0).
  AssemblyOutput a;
  // Only the motion is filled in; the poses keep their defaults and disagree with the real end,
  // (14, 13, -3).
  a.ops.move_to(10, 10, 2);
  a.ops.line_to(10, 10, -3);
  a.ops.line_to(14, 13, -3);
  AssemblyOutput e;
  // A power setting has no end point, so this step gives a link neither a start nor a target.
  e.ops.set_power(0.0);
  pipeline::Results r{{"a", pipeline::SharedOutput(pipeline::box(std::move(a)))},
                      {"e", pipeline::SharedOutput(pipeline::box(std::move(e)))},
                      {"b", assembled({20, 5, 2}, {30, 5, -3})}};
  OpsAggregate agg(one_group({specs::AggregateInput::of_key("a"), specs::AggregateInput::of_key("e"),
                              specs::AggregateInput::of_key("b")},
                             {true, 2.0}));
  pipeline::NoCallbacks cb;
  // A single link joins a to b across e: lift at (14, 13) to 2, then travel to (20, 5, 2). b
  // begins at the link height, so its own move follows without a descent, and its end at -3 calls
  // for the closing lift.
  expect_points(ends(aggregate_of(agg.run(cb, r)).ops), {{10, 10, 2}, {10, 10, -3}, {14, 13, -3}, {14, 13, 2},
                                                          {20, 5, 2}, {20, 5, 2}, {30, 5, -3}, {30, 5, 2}});
}

TEST(MachineTransform, RotaryMappingAndAxisReplacement) {
  specs::AggregateOutput up;
  // Commands 0 to 3 are layer start, line, layer end, line. The two lines are equal, so any
  // difference between them comes from the layer's mapping.
  up.ops.layer_start("rot");
  up.ops.line_to(3, 2.5, 0);
  up.ops.layer_end("rot");
  up.ops.line_to(3, 2.5, 0);
  pipeline::Results r{{"u", pipeline::SharedOutput(pipeline::box(std::move(up)))}};
  auto run = [&](std::optional<std::string> replaced, double mm_per_rotation) {
    specs::MachineTransformSpec spec;
    spec.source_key = "u";
    specs::RotaryMappingSpec m;
    m.layer_uid = "rot";
    // Makes the circumference 10, so y = 2.5 is a quarter turn, 90 degrees.
    m.diameter = 10.0 / std::numbers::pi;
    m.gear_ratio = 1.0;
    m.cylinder_dir = {1, 0, 0};
    m.axis_position_3d = {0, 40, 0};
    m.rotary_axis = "A";
    m.replaced_axis = std::move(replaced);
    m.mm_per_rotation = mm_per_rotation;
    spec.rotary_mappings.push_back(m);
    MachineTransformCompute st(spec);
    pipeline::NoCallbacks cb;
    pipeline::ComputeCtx ctx{cb, r};
    // Returns a copy of the ops, because the outcome they sit in is destroyed at the end of this
    // statement.
    return aggregate_of(st.run(ctx)).ops;
  };
  ops::container::Ops fourth = run(std::nullopt, 0.0);
  const auto& mapped = fourth.cmds()[1];
  ASSERT_TRUE(mapped.extra_axes);
  EXPECT_NEAR(mapped.extra_axes->at(0).second, 90.0, 1e-9);
  // The turn now carries the y travel, so y itself rests on the axis position, 40.
  EXPECT_NEAR(mapped.end()->y, 40.0, 1e-9);
  EXPECT_FALSE(fourth.cmds()[3].extra_axes);  // outside the layer
  // With Y replaced, the quarter turn is written as a length in y, 90 / 360 * 36 = 9, and no extra
  // axis is added.
  ops::container::Ops replaced = run("Y", 36.0);
  EXPECT_FALSE(replaced.cmds()[1].extra_axes);
  EXPECT_NEAR(replaced.cmds()[1].end()->y, 9.0, 1e-9);
}
