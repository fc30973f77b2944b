// The Tracelet and the trace writer's count handling: core behaviour that
// assemblers use and Python does not reach directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ops/assembly/mod.hpp"
#include "ops/assembly/trace_utils.hpp"
#include "ops/assembly/tracelet.hpp"
#include "trace/reader.hpp"
#include "trace/writer.hpp"

using namespace tolvik;
using ops::assembly::Tracelet;

TEST(Tracelet, ChunksEveryNthCall) {
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  Tracelet t = Tracelet::with_callback(
      [&](ops::assembly::ProgressEvent e) {
        auto& c = std::get<ops::assembly::OpsChunk>(e);
        chunks.emplace_back(c.commands.size(), c.ops_total);
      },
      3);
  for (int i = 0; i < 7; ++i) t.push_raw(ops::OpNode::line_to(i, 0, 0));
  // Seven pushes at an interval of 3 report at running totals 3 and 6. The seventh command
  // triggers no chunk, yet into_ops still returns it with the rest.
  EXPECT_EQ(chunks, (std::vector<std::pair<std::size_t, std::size_t>>{{3, 3}, {3, 6}}));
  EXPECT_EQ(std::move(t).into_ops().size(), 7u);

  chunks.clear();
  Tracelet every = Tracelet::with_callback(
      [&](ops::assembly::ProgressEvent e) {
        chunks.emplace_back(std::get<ops::assembly::OpsChunk>(e).commands.size(), 0);
      },
      0);
  every.push_raw(ops::OpNode::move_to(0, 0, 0));
  ops::assembly::write_polyline(every, {{1, 1, 0}, {2, 2, 0}}, false, nullptr);
  // An interval of 0 acts like 1: the move_to and the two polyline points each arrive as a chunk
  // of one command. This also shows that write_polyline reports through the same callback as
  // push_raw.
  EXPECT_EQ(chunks.size(), 3u);
  for (auto& c : chunks) EXPECT_EQ(c.first, 1u);
  EXPECT_EQ(every.position.x, 2.0);
}

TEST(Tracelet, DrainSynthesisesMoves) {
  Tracelet t;
  t.ops.move_to(0, 0, 0);
  t.ops.line_to(0, 1, 0);
  t.ops.move_to(0, 1, 5);  // vertical: keeps the heading
  auto ev = t.drain();
  // No events were recorded by hand, so drain builds one per command, with move_kind 1 for a
  // move_to and 0 for a line_to.
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].move_kind, 1);
  EXPECT_EQ(ev[1].move_kind, 0);
  EXPECT_DOUBLE_EQ(ev[0].tool->heading, 0.0);
  // The line runs from (0,0) to (0,1), straight along +y, hence a heading of pi/2.
  EXPECT_DOUBLE_EQ(ev[1].tool->heading, M_PI / 2);
  EXPECT_DOUBLE_EQ(ev[2].tool->heading, M_PI / 2);
  // step_idx counts from zero, while ops_len is the full command count.
  EXPECT_EQ(ev[1].progress->step_idx, 1u);
  EXPECT_EQ(ev[1].progress->ops_len, 3u);
  EXPECT_TRUE(t.drain().empty());

  // An explicitly recorded event turns synthesis off: the line_to yields no move event, and only
  // the KIND_EXIT entry comes back.
  Tracelet recorded;
  recorded.ops.line_to(1, 1, 0);
  recorded.events.push_back({trace::KIND_EXIT, 255, std::nullopt, std::nullopt, std::nullopt});
  auto own = recorded.drain();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].kind, trace::KIND_EXIT);
  EXPECT_EQ(recorded.drained, 1u);
}

TEST(Tracelet, HandOverTakesPositionAndMoveTo) {
  Tracelet t;
  ops::container::Ops gen;
  gen.move_to(4, 5, 0);
  gen.set_power(0.5);
  ops::assembly::hand_over(t, gen);
  EXPECT_EQ(t.position.x, 0.0);  // last command is not moving
  // The move_to target is carried over even though the trailing set_power leaves position
  // untouched.
  EXPECT_EQ(t.ops.last_move_to().x, 4.0);
  EXPECT_EQ(t.ops.size(), 2u);
}

TEST(TraceUtils, InsertReplaces) {
  trace::MetaMap m;
  ops::assembly::meta_insert_u32(m, "k", 1);
  ops::assembly::meta_insert_f64(m, "k", 2.0);
  ASSERT_EQ(m.size(), 1u);
  // The second insert replaces the type as well as the value; std::get<double> would throw if the
  // integer had stayed.
  EXPECT_EQ(std::get<double>(m.at("k").value), 2.0);
}

namespace {
std::string temp_path(const char* name) { return ::testing::TempDir() + name; }
}  // namespace

TEST(Tracer, DropPatchesCountAndFinishIsOnce) {
  std::string p = temp_path("drop.bin");
  {
    // The inner scope matters: the tracer must be destroyed before the file is read, because
    // nothing here calls finish.
    auto t = trace::Tracer::open(p);
    EXPECT_EQ(t.enter(0, "a", "b", std::nullopt), 1u);
    EXPECT_EQ(t.enter(7, "a", "b", std::nullopt), 2u);
    t.exit(1, "a");
  }
  // Span 2 was never exited but still counts.
  EXPECT_EQ(trace::read_trace_file(p).spans.size(), 2u);

  std::string q = temp_path("big.bin");
  {
    auto t = trace::Tracer::open(q);
    trace::MetaMap meta;
    meta["blob"] = trace::MetaValue{std::string(9000, 'x')};
    t.event(1, "s", trace::KIND_RESUME, std::nullopt, std::nullopt, meta);
    t.move_point(1, "s", 0, {}, std::nullopt, std::nullopt);
    EXPECT_FALSE(t.finish());
    // A repeated finish must leave the file readable, which the two events parsed below confirm.
    EXPECT_FALSE(t.finish());
  }
  auto parsed = trace::read_trace_file(q);
  ASSERT_EQ(parsed.events.size(), 2u);
  EXPECT_EQ(std::get<std::string>(parsed.events[0].meta->at("blob").value).size(), 9000u);
  // Events are numbered from 0, unlike span ids, which start at 1.
  EXPECT_EQ(parsed.events[1].seq, 1u);
  EXPECT_EQ(parsed.events[1].move_kind, std::optional<std::uint8_t>(0));

  auto off = trace::Tracer::open(std::nullopt);
  EXPECT_FALSE(off.enabled());
  // A disabled tracer returns 0, an id that the enabled one above never hands out.
  EXPECT_EQ(off.enter(0, "a", "b", std::nullopt), 0u);
  EXPECT_FALSE(off.finish());
  // A failed open does not throw; it gives a disabled tracer that keeps the reason in open_error.
  auto missing = trace::Tracer::open(temp_path("no/such/dir.bin"));
  EXPECT_FALSE(missing.enabled());
  EXPECT_FALSE(missing.open_error().empty());
}
