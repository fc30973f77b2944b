/*
 * Pins down the rules of the Ops command container: which commands it accepts, how state is
 * replayed, how copies share storage, how commands group into sections, blocks and segments, and
 * how long they take. Most tests append a few commands and then query by index, so the expected
 * numbers are positions in the order of the calls. The cached time index is built on request and
 * marked dirty by edits that add commands, which several tests watch through time_cache().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "lib/error.hpp"
#include "ops/callbacks.hpp"
#include "ops/container/ops.hpp"
#include "ops/container/time.hpp"
#include "ops/types.hpp"

using namespace tolvik::ops;
using namespace tolvik::ops::container;
using tolvik::lib::ErrorKind;
using tolvik::lib::TolvikError;

namespace {

// Turns a throwing call into its message, so a test can compare the full text. A call that does
// not throw yields "no error", which fails the comparison readably; exceptions of other types pass
// through to the test runner.
std::string invalid_text(auto&& fn) {
  try {
    fn();
  } catch (const TolvikError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidCommand);
    return e.message();
  }
  return "no error";
}

std::vector<CommandType> types_of(const Ops& ops) {
  std::vector<CommandType> out;
  for (const auto& n : ops.cmds()) out.push_back(n.command_type());
  return out;
}

// Runs a fully specified time cache build so that dirtiness can be observed.
void build_cache(const Ops& ops) { ops.build_cumulative_time_index(TimeParams{}); }

}  // namespace

// A RasterFill marker must carry a raster mode and a VectorOutline marker must not, at the start
// as well as at the end of a section.
TEST(OpNode, SectionMarkerValidation) {
  EXPECT_EQ(invalid_text([] { OpNode::ops_section_start(SectionType::RasterFill, "w", std::nullopt); }),
            "invalid command: RasterFill section without raster_mode is invalid");
  EXPECT_EQ(invalid_text([] { OpNode::ops_section_start(SectionType::VectorOutline, "w", RasterMode::Dither); }),
            "invalid command: VectorOutline section with raster_mode=Dither is invalid");
  EXPECT_EQ(invalid_text([] { OpNode::ops_section_end(SectionType::RasterFill, std::nullopt); }),
            "invalid command: RasterFill section end without raster_mode is invalid");
  EXPECT_EQ(invalid_text([] { OpNode::ops_section_end(SectionType::VectorOutline, RasterMode::DepthMap); }),
            "invalid command: VectorOutline section end with raster_mode=DepthMap is invalid");
  auto start = OpNode::ops_section_start(SectionType::RasterFill, "", RasterMode::Dither);
  const auto& s = std::get<cmd::OpsSectionStart>(start.category);
  ASSERT_TRUE(s.workpiece_uid);
  // An empty uid is kept as a present, empty value and not turned into an absent one.
  EXPECT_EQ(*s.workpiece_uid, "");
  EXPECT_EQ(OpNode::ops_section_end(SectionType::VectorOutline, std::nullopt).command_type(),
            CommandType::OpsSectionEnd);
}

// A clone shares the scan's power values, which are compared here as handles, but gets its own arc
// data: writing 5 into the clone's i leaves the 0 of the source.
TEST(OpNode, CloneSharesImmutableAndCopiesOwned) {
  auto scan = OpNode::scan_to(1, 2, 3, {});
  auto scan2 = scan.clone();
  EXPECT_EQ(std::get<cmd::ScanLine>(scan.category).power_values, std::get<cmd::ScanLine>(scan2.category).power_values);
  EXPECT_TRUE(std::get<cmd::ScanLine>(scan.category).power_values->empty());

  auto arc = OpNode::arc_to(1, 0, 0, 0, true, 0);
  auto arc2 = arc.clone();
  std::get<cmd::ArcTo>(arc2.category).arc->i = 5;
  EXPECT_EQ(std::get<cmd::ArcTo>(arc.category).arc->i, 0.0);  // degenerate (0, 0) kept

  State a, b;
  a.power = 0.3;
  b.power = 0.7;
  arc.set_state(a);
  // The second state replaces the first. The clone was taken before either was set, so it stays
  // without one.
  arc.set_state(b);
  EXPECT_EQ(arc.state->power, 0.7);
  EXPECT_FALSE(arc2.state);

  // Passing an empty axis map differs from passing none: the first is stored as present but empty.
  auto with_empty = OpNode::line_to(0, 0, 0, AxisValues{});
  ASSERT_TRUE(with_empty.extra_axes);
  EXPECT_TRUE(with_empty.extra_axes->empty());
  EXPECT_FALSE(OpNode::line_to(0, 0, 0).extra_axes);
}

TEST(OpNode, CommandCodes) {
  EXPECT_EQ(OpNode::of(cmd::SetHead{make_text("h")}).command_type(), CommandType::SetHead);
  EXPECT_EQ(static_cast<int>(OpNode::of(cmd::Dwell{1}).command_type()), 5);
  EXPECT_EQ(static_cast<int>(OpNode::of(cmd::StateBlockEnd{}).command_type()), 109);
  EXPECT_EQ(OpNode::of(cmd::Dwell{1}).command_category(), CommandCategory::State);
  EXPECT_EQ(OpNode::scan_to(0, 0, 0, {1}).command_category(), CommandCategory::Moving);
}

// The flag of rect decides whether plain moves count. With moves alone, false gives no box, while
// true spans just the two targets and leaves out the origin.
TEST(Ops, NewAndRect) {
  Ops ops;
  EXPECT_TRUE(ops.empty());
  EXPECT_FALSE(ops.rect(true));
  EXPECT_FALSE(ops.rect(false));
  ops.move_to(1, 2);
  ops.move_to(-3, 4);
  EXPECT_FALSE(ops.rect(false));
  auto r = ops.rect(true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->x_min, -3);
  EXPECT_EQ(r->y_min, 2);
  EXPECT_EQ(r->x_max, 1);
  EXPECT_EQ(r->y_max, 4);
}

TEST(Ops, RectCases) {
  Ops line;
  // Without a move before it, the line starts at the origin, so the box begins at (0, 0).
  line.line_to(10, 5);
  auto r = line.rect(false);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::vector<double>({r->x_min, r->y_min, r->x_max, r->y_max}), std::vector<double>({0, 0, 10, 5}));

  Ops circle;
  circle.move_to(10, 0);
  // An arc that ends where it starts is a full circle. Its centre lies at (10, 0) + (-10, 0) = (0,
  // 0) with radius 10, hence the box from -10 to 10.
  circle.arc_to(10, 0, -10, 0, false);
  r = circle.rect(false);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::vector<double>({r->x_min, r->y_min, r->x_max, r->y_max}), std::vector<double>({-10, -10, 10, 10}));

  Ops curve;
  // The box of a curve covers its control points, not just the drawn path: y reaches -20 and 30,
  // which are control points the curves themselves never touch.
  curve.bezier_to({0, 20, 0}, {10, -20, 0}, {10, 0, 0});
  curve.quadratic_bezier_to({15, 30, 0}, {20, 0, 0});
  r = curve.rect(false);
  EXPECT_EQ(std::vector<double>({r->x_min, r->y_min, r->x_max, r->y_max}), std::vector<double>({0, -20, 20, 30}));
}

// apply_state writes commands in a fixed order and skips unset fields; power has no unset form, so
// a default State still yields one SetPower.
TEST(Ops, ApplyStateOrder) {
  Ops ops;
  ops.apply_state(State{});
  EXPECT_EQ(types_of(ops), std::vector<CommandType>{CommandType::SetPower});

  State full;
  full.power = 0.5;
  full.feed_rate = 1;
  full.rapid_rate = 2;
  full.active_head_uid = "h";
  full.frequency = 3;
  full.pulse_width = 4;
  full.dwell_ms = 5;
  full.spindle_rpm = 6;
  full.coolant = CoolantMode::Mist;
  full.air_assist = AirAssistMode::On;
  full.head_coolant = HeadCoolantMode::On;
  full.power_mode = PowerMode::Constant;
  Ops all;
  all.apply_state(full);
  using C = CommandType;
  EXPECT_EQ(types_of(all), (std::vector<C>{C::SetPower, C::SetFeedRate, C::SetRapidRate, C::SetSpindleRpm,
                                          C::SetCoolant, C::SetAirAssist, C::SetHeadCoolant, C::SetPowerMode,
                                          C::SetFrequency, C::SetPulseWidth, C::SetHead}));
  State back = all.state_at(all.size() - 1);
  EXPECT_EQ(back.active_head_uid, "h");
  EXPECT_EQ(back.spindle_rpm, 6u);
  // The dwell time is not among the commands written, so replaying them cannot bring it back.
  EXPECT_FALSE(back.dwell_ms);
}

TEST(Ops, StateAtAndPreload) {
  Ops ops;
  ops.set_feed_rate(1000);
  ops.dwell(250);
  ops.set_power(0.5);
  // state_at includes the command at its index. SetPower sits at index 2, so index 1 still sees
  // power 0.
  EXPECT_EQ(ops.state_at(1).power, 0.0);
  State s = ops.state_at(2);
  EXPECT_EQ(s.feed_rate, 1000);
  EXPECT_EQ(s.dwell_ms, 250.0);
  EXPECT_EQ(s.power, 0.5);
  EXPECT_THROW(ops.state_at(3), TolvikError);

  Ops p;
  p.move_to(0, 0);
  p.set_power(1.0);
  p.line_to(1, 0);
  // Each moving command receives the state in force at its position: 0 before SetPower, 1 after
  // it. The state command itself gets none.
  p.preload_state();
  EXPECT_EQ(p[0].state->power, 0.0);
  EXPECT_FALSE(p[1].state);
  EXPECT_EQ(p[2].state->power, 1.0);
  State other;
  other.power = 0.25;
  // Overwrites the states preloaded above, again on moving commands only.
  p.set_state_on_moving(other);
  EXPECT_EQ(p[0].state->power, 0.25);
  EXPECT_EQ(p[2].state->power, 0.25);
  EXPECT_FALSE(p[1].state);
}

TEST(Ops, RangesAndArithmetic) {
  Ops ops;
  ops.move_to(1, 1);
  ops.line_to(2, 2);
  ops.set_power(1);
  EXPECT_TRUE(ops.extract_range(2, 2).empty());
  // A range reaching past the end gives an empty result, not an error and not a shortened range:
  // there are three commands, so an end of 4 is out of bounds.
  EXPECT_TRUE(ops.extract_range(0, 4).empty());
  EXPECT_EQ(ops.extract_range(0, 3).size(), 3u);
  // The range starts after the move to (1, 1), and the extracted part does not take over the
  // source's last move.
  EXPECT_EQ(ops.extract_range(1, 3).last_move_to().x, 0.0);
  EXPECT_TRUE((ops * 0).empty());
  EXPECT_EQ((ops * 3).size(), 9u);
  EXPECT_EQ((ops + ops).size(), 6u);
  EXPECT_EQ(types_of(ops.without_state()), (std::vector<CommandType>{CommandType::MoveTo, CommandType::LineTo}));
  // The limit applies to the resulting number of commands, not to the factor: three commands times
  // half the limit is one and a half times the limit.
  EXPECT_THROW(ops * (kMaxRepeatedCommands / 2), tolvik::lib::ValueError);
  // Repeating an empty sequence yields no commands, so even a factor above the limit is accepted.
  EXPECT_TRUE((Ops() * kMaxRepeatedCommands * 1000).empty());
}

// A copy shares the command storage until one side is written. Appending to b separates it first,
// which keeps a at one command.
TEST(Ops, CopyOnWrite) {
  Ops a;
  a.line_to(1, 0);
  Ops b = a;
  EXPECT_TRUE(b.shares_commands_with(a));
  b.line_to(2, 0);
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(b.size(), 2u);
  EXPECT_FALSE(b.shares_commands_with(a));
  b.line_to(3, 0);
  // Once unshared, a mutable access keeps the same storage: no copy.
  const OpNode* before = &b[0];
  const auto type = before->command_type();
  b.cmds_mut();
  EXPECT_EQ(&b[0], before);
  EXPECT_EQ(b[0].command_type(), type);
}

// Source and target are the same object here, so an edit must not clear or reallocate the commands
// while still reading them. The sizes run 2, doubled to 4, unchanged by replace_all, then 5 with
// the copied command.
TEST(Ops, SelfEditsKeepData) {
  Ops a;
  a.line_to(1, 0);
  a.line_to(2, 0);
  a.extend(a);
  EXPECT_EQ(a.size(), 4u);
  a.replace_all(a);
  EXPECT_EQ(a.size(), 4u);
  a.copy_command_from(a, 3);
  EXPECT_EQ(a.size(), 5u);
  // Index 5 is one past the end; the failed call must leave the size as it was.
  EXPECT_THROW(a.copy_command_from(a, 5), TolvikError);
  EXPECT_EQ(a.size(), 5u);
}

// The last move survives clear and travels with replace_with and with a copy, while a sum starts
// again from the origin.
TEST(Ops, LastMoveToBookkeeping) {
  Ops a;
  a.move_to(4, 5, 6);
  a.clear();
  EXPECT_EQ(a.last_move_to().x, 4.0);
  Ops b;
  b.replace_with(a);
  EXPECT_EQ(b.last_move_to().z, 6.0);
  Ops c = a;
  EXPECT_EQ(c.last_move_to().y, 5.0);
  EXPECT_EQ((a + a).last_move_to().x, 0.0);
}

TEST(Ops, CacheDirtyRules) {
  Ops ops;
  ops.line_to(10, 0);
  build_cache(ops);
  EXPECT_FALSE(ops.time_cache().dirty);
  // None of these edits changes a duration or the number of commands, so the cached index stays
  // valid. Extending by an empty sequence counts as no change.
  ops.set_state_at(0, State{});
  ops.set_extra_axes(0, {});
  ops.preload_state();
  Ops empty;
  ops.extend(empty);
  EXPECT_FALSE(ops.time_cache().dirty);
  EXPECT_TRUE(ops[0].extra_axes && ops[0].extra_axes->empty());
  Ops copy = ops;
  EXPECT_FALSE(copy.time_cache().dirty);
  // A new command needs its own entry in the index, hence dirty. The copy made before keeps its
  // own flag and stays valid.
  ops.set_power(1);
  EXPECT_TRUE(ops.time_cache().dirty);
  EXPECT_FALSE(copy.time_cache().dirty);

  Ops fresh;
  // Validation comes before any change: the rejected start adds no command, and the rejected end
  // below also leaves the cache valid.
  EXPECT_THROW(fresh.ops_section_start(SectionType::RasterFill, "w", std::nullopt), TolvikError);
  EXPECT_TRUE(fresh.empty());
  build_cache(fresh);
  EXPECT_THROW(fresh.ops_section_end(SectionType::VectorOutline, RasterMode::Dither), TolvikError);
  EXPECT_FALSE(fresh.time_cache().dirty);
}

TEST(Ops, QueriesAndIndexChecks) {
  Ops ops;
  ops.move_to(0, 0);
  ops.scan_to(1, 0, 0, {1, 2, 3});
  ops.job_start();
  EXPECT_FALSE(ops.is_cutting(0));
  EXPECT_TRUE(ops.is_cutting(1));
  EXPECT_FALSE(ops.is_cutting(2));
  EXPECT_EQ(ops.scanline_data(1), (std::vector<std::uint8_t>{1, 2, 3}));
  // Asking a command that is no scan line for its data gives an empty result; only an index past
  // the end is an error, as the loop below checks.
  EXPECT_TRUE(ops.scanline_data(0).empty());
  EXPECT_EQ(ops.category(2), CommandCategory::Marker);
  // The unary plus turns each lambda into a plain function pointer, which gives the list a single
  // element type.
  for (auto f : {+[](Ops& o) { o.category(3); }, +[](Ops& o) { o.set_state_at(3, State{}); },
                 +[](Ops& o) { o.set_extra_axes(3, {}); }, +[](Ops& o) { o.scanline_data(9); }}) {
    try {
      f(ops);
      ADD_FAILURE();
    } catch (const TolvikError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InternalError);
    }
  }
}

TEST(Callbacks, NoCallbacks) {
  NoCallbacks cb;
  Callbacks& c = cb;
  c.report_progress(0.5, "half");
  c.emit_chunk(ChunkPayload{"text", 1, 2});
  EXPECT_FALSE(c.is_cancelled());
}

namespace {

// Indices used by the tests: 0 job start, 1 section start, 2 move, 3 line, 4 section end, 5 job
// end.
Ops marked() {
  Ops ops;
  ops.job_start();
  ops.ops_section_start(SectionType::VectorOutline, "wp", std::nullopt);
  ops.move_to(0, 0);
  ops.line_to(1, 0);
  ops.ops_section_end(SectionType::VectorOutline, std::nullopt);
  ops.job_end();
  return ops;
}

using Idx = std::vector<std::size_t>;

}  // namespace

// Commands outside a marked section are not lost: the job start and the job end each form a
// section without a type. Markers and content are listed apart, so section 1 has markers 1 and 4
// around content 2 and 3.
TEST(OpsStructure, Sections) {
  EXPECT_TRUE(Ops().iter_sections().empty());
  auto s = marked().iter_sections();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].content_indices, Idx{0});
  EXPECT_FALSE(s[0].section_type);
  EXPECT_EQ(s[1].marker_indices, (Idx{1, 4}));
  EXPECT_EQ(s[1].content_indices, (Idx{2, 3}));
  EXPECT_EQ(s[1].section_type, SectionType::VectorOutline);
  EXPECT_EQ(s[2].content_indices, Idx{5});
  EXPECT_EQ(marked().sections_by_type(SectionType::VectorOutline).size(), 1u);
  EXPECT_TRUE(marked().sections_by_mode(RasterMode::Dither).empty());

  Ops odd;
  odd.line_to(1, 1);
  odd.ops_section_end(SectionType::RasterFill, RasterMode::Dither);
  odd.ops_section_start(SectionType::RasterFill, "", RasterMode::Dither);
  odd.ops_section_start(SectionType::VectorOutline, "", std::nullopt);
  s = odd.iter_sections();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].marker_indices, Idx{1});
  EXPECT_EQ(s[0].content_indices, Idx{0});
  EXPECT_FALSE(s[0].section_type);
  EXPECT_EQ(s[1].marker_indices, Idx{2});
  EXPECT_TRUE(s[1].content_indices.empty());
  EXPECT_EQ(s[1].raster_mode, RasterMode::Dither);
  EXPECT_EQ(s[2].marker_indices, Idx{3});
  EXPECT_EQ(odd.sections_by_mode(RasterMode::Dither).size(), 1u);
}

TEST(OpsStructure, StateBlocks) {
  // Wraps the body in a section, so the body's own commands start at index 1. That puts "labels"
  // at 2, its line at 3 and its end at 4.
  auto build = [](auto&& body) {
    Ops ops;
    ops.ops_section_start(SectionType::VectorOutline, "", std::nullopt);
    body(ops);
    ops.ops_section_end(SectionType::VectorOutline, std::nullopt);
    return ops;
  };
  Ops ok = build([](Ops& o) {
    o.line_to(0, 0);
    o.state_block_start("labels");
    o.line_to(1, 0);
    o.state_block_end();
    o.state_block_start("cell-r0-c0");
    o.state_block_end();
    o.state_block_start(std::nullopt);
    o.state_block_end();
    o.state_block_start("cell-r1-c2");
    o.state_block_end();
  });
  auto blocks = ok.state_blocks_all();
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(*blocks[0].name, "labels");
  EXPECT_EQ(blocks[0].marker_indices, (Idx{2, 4}));
  EXPECT_EQ(blocks[0].content_indices, Idx{3});
  EXPECT_FALSE(blocks[2].name);
  auto section = ok.iter_sections()[0];
  auto cells = ok.state_blocks_by_name(section, "cell-*");
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(*cells[1].name, "cell-r1-c2");
  // Four blocks exist, but the unnamed one matches no pattern, not even "*". Without a star the
  // whole name must match, so "cell" finds nothing.
  EXPECT_EQ(ok.state_blocks_by_name(section, "*").size(), 3u);
  EXPECT_EQ(ok.state_blocks_by_name(section, "labels").size(), 1u);
  EXPECT_TRUE(ok.state_blocks_by_name(section, "cell").empty());

  // Blocks may not nest. The second start is reported as soon as it is met, before the missing
  // ends could be.
  EXPECT_EQ(invalid_text([&] {
              build([](Ops& o) {
                o.state_block_start("a");
                o.state_block_start("b");
              }).state_blocks_all();
            }),
            "invalid command: nested StateBlockStart detected");
  EXPECT_EQ(invalid_text([&] { build([](Ops& o) { o.state_block_end(); }).state_blocks_all(); }),
            "invalid command: StateBlockEnd without matching StateBlockStart");
  EXPECT_EQ(invalid_text([&] { build([](Ops& o) { o.state_block_start("a"); }).state_blocks_all(); }),
            "invalid command: unclosed StateBlockStart");

  // Blocks outside every section are not reported across the sequence.
  Ops loose;
  loose.state_block_start("x");
  loose.state_block_end();
  EXPECT_TRUE(loose.state_blocks_all().empty());
  EXPECT_EQ(loose.state_blocks(loose.iter_sections()[0]).size(), 1u);
  // A section holds indices into the sequence it came from; used on an empty sequence they point
  // past the end and throw.
  EXPECT_THROW(Ops().state_blocks(loose.iter_sections()[0]), TolvikError);
}

TEST(OpsStructure, SegmentsSubpathsAndExtraction) {
  Ops ops;
  ops.set_power(1);
  ops.set_feed_rate(1);
  ops.move_to(0, 0);
  ops.line_to(1, 0);
  ops.line_to(2, 0);
  ops.set_power(1);
  ops.line_to(3, 0);
  ops.move_to(4, 0);
  ops.line_to(5, 0);
  using L = std::vector<Idx>;
  EXPECT_EQ(ops.segment_indices(), (L{{0}, {1}, {2, 3, 4}, {5}, {6}, {7, 8}}));
  // Subpaths keep state commands inside and split at the second move, index 7. The first move, at
  // 2, does not separate what stands before it.
  EXPECT_EQ(ops.subpath_indices(), (L{{0, 1, 2, 3, 4, 5, 6}, {7, 8}}));
  Ops short_ops;
  short_ops.set_power(1);
  short_ops.set_feed_rate(1);
  short_ops.line_to(1, 1);
  EXPECT_EQ(short_ops.segment_indices(), (L{{0}, {1}, {2}}));
  Ops lml;
  lml.line_to(1, 0);
  lml.move_to(0, 0);
  lml.line_to(1, 0);
  // The same rule holds when a line precedes the first move: all three commands stay together.
  EXPECT_EQ(lml.subpath_indices(), (L{{0, 1, 2}}));
  EXPECT_TRUE(Ops().segment_indices().empty());
  EXPECT_TRUE(Ops().subpath_indices().empty());

  Ops m = marked();
  // The result follows the order of the picked indices, not that of the source.
  Idx pick{3, 2};
  Ops part = ops_from_indices(m, pick);
  EXPECT_EQ(types_of(part), (std::vector<CommandType>{CommandType::LineTo, CommandType::MoveTo}));
  EXPECT_EQ(part.last_move_to().x, 0.0);
  Idx bad{6};
  EXPECT_THROW(ops_from_indices(m, bad), TolvikError);
}

namespace {

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
double one(void (*build)(Ops&), TimeParams p = {}) {
  Ops ops;
  build(ops);
  return ops.estimate_time(p);
}

}  // namespace

TEST(OpsTime, Durations) {
  // Long moves ramp up and down: d / v + v / a. At 3000 per minute v is 50 per second, and with an
  // acceleration of 1000 this gives 100 / 50 + 50 / 1000 = 2.05 s.
  EXPECT_NEAR(one([](Ops& o) { o.move_to(100, 0); }), 2.05, 1e-12);
  EXPECT_NEAR(one([](Ops& o) { o.line_to(1, 0); }), 23.0 / 300.0, 1e-12);
  // Too short to reach full speed, so only the ramps count: 2 * sqrt(0.1 / 1000) = 0.02 s.
  EXPECT_NEAR(one([](Ops& o) { o.line_to(0.1, 0); }), 0.02, 1e-12);
  // Zero acceleration switches the ramps off, leaving distance over speed; a negative one does the
  // same further down.
  EXPECT_DOUBLE_EQ(one([](Ops& o) { o.line_to(10, 0); }, {1000, 3000, 0}), 10.0 / (1000.0 / 60.0));
  // A line that changes only z takes no time.
  EXPECT_EQ(one([](Ops& o) { o.line_to(0, 0, 5); }), 0.0);
  // The feed rate command overrides the parameter: 10 units at 600 per minute take 1 s, then the
  // move covers 50 units at 3000 per minute in another 1 s.
  EXPECT_NEAR(one([](Ops& o) {
                o.set_feed_rate(600);
                o.line_to(10, 0);
                o.move_to(60, 0);
              },
              {1000, 3000, -1}),
              2.0, 1e-12);
  EXPECT_NEAR(one([](Ops& o) {
                o.dwell(1500);
                o.set_power(1);
                o.job_start();
              }),
              1.5, 1e-12);
  for (bool cw : {true, false}) {
    Ops ops;
    ops.move_to(10, 0);
    ops.arc_to(10, 0, -10, 0, cw);
    auto t = ops.estimate_command_times({1000, 3000, 0});
    EXPECT_NEAR(t[1], 2 * std::numbers::pi * 10 / (1000.0 / 60.0), 1e-9);
  }
  SimState sim = SimState::start({});
  EXPECT_EQ(command_duration(OpNode::line_to(0, 0, 5), sim, 1000), 0.0);
  // The simulated position advances even when the duration is 0, so the next command starts from
  // the right height.
  EXPECT_EQ(sim.position.z, 5.0);
}

TEST(OpsTime, CacheAndLookups) {
  Ops e;
  TimeParams p;
  EXPECT_EQ(e.estimate_time(p), 0.0);
  EXPECT_TRUE(e.estimate_command_times(p).empty());
  EXPECT_TRUE(e.build_cumulative_time_index(p).empty());
  EXPECT_EQ(e.get_cumulative_time_at(5, p), 0.0);
  EXPECT_EQ(e.find_index_at_time(1.0, p), 0u);

  Ops ops;
  ops.line_to(10, 0);
  ops.set_power(1);
  ops.set_power(0.5);
  ops.line_to(20, 0);
  auto idx = ops.build_cumulative_time_index(p);
  ASSERT_EQ(idx.size(), 4u);
  // The power changes take no time, so entries 0, 1 and 2 hold the same value; the lookup returns
  // the last of them.
  EXPECT_EQ(ops.find_index_at_time(idx[0], p), 2u);
  // Times outside the index are clamped to the first or last command, and NaN gives 0. The command
  // index 99 below is clamped in the same way.
  EXPECT_EQ(ops.find_index_at_time(-1, p), 0u);
  EXPECT_EQ(ops.find_index_at_time(1e9, p), 3u);
  EXPECT_EQ(ops.find_index_at_time(std::nan(""), p), 0u);
  EXPECT_EQ(ops.get_cumulative_time_at(99, p), idx[3]);
  EXPECT_FALSE(ops.time_cache().dirty);

  ops.line_to(30, 0);
  EXPECT_TRUE(ops.time_cache().dirty);
  EXPECT_EQ(ops.build_cumulative_time_index(p).size(), 5u);
  TimeParams q{500, 3000, 1000};
  // Called for its effect on the cache: different parameters force a rebuild although no command
  // changed. Half the feed rate and one more line make the total larger than before.
  ops.get_cumulative_time_at(0, q);
  EXPECT_EQ((*ops.time_cache().params)[0], 500.0);
  EXPECT_GT(ops.time_cache().total, idx[3]);
}
