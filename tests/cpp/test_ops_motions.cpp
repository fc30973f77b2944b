// The assemble frame of the motion, profile and wavefront assemblers (progress,
// cancellation, plunge-point prefix, material effects) and the profile engine's
// feed control: what the pipeline reaches and Python does not.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib/error.hpp"
#include "ops/assembly/helix.hpp"
#include "ops/assembly/profile/engine.hpp"
#include "ops/assembly/profile/options.hpp"
#include "ops/assembly/ramp.hpp"
#include "ops/assembly/slot.hpp"
#include "ops/assembly/spiral.hpp"
#include "ops/assembly/toroid.hpp"
#include "ops/assembly/wavefront.hpp"

using namespace tolvik;
namespace assembly = ops::assembly;
using assembly::Tracelet;
using ops::part::part::FaceState;

namespace {

// Test double for the callbacks the assemblers talk to. Progress messages arrive as views, so they
// are copied into strings that stay readable after the call. Setting `cancel` before a run makes
// the very first poll answer true.
struct Recorder final : ops::Callbacks {
  std::vector<std::pair<double, std::string>> messages;
  bool cancel = false;
  void report_progress(double f, std::string_view m) override { messages.emplace_back(f, std::string(m)); }
  bool is_cancelled() override { return cancel; }
};

// Owns everything an assemble call reads or writes, so a test can inspect the face, commands,
// messages and effects afterwards. Nothing is reset between calls: a second `assemble` on the same
// object starts from the face and tracelet the first one left.
struct FaceRun {
  FaceState face;
  Tracelet tracelet;
  ops::State state;
  Recorder callbacks;
  std::vector<ops::material::MaterialEffect> effects;

  // The context only borrows pointers to this object's fields and dies with the call; the returned
  // variant holds either the poses or an error text.
  assembly::AssembleResult assemble(const assembly::Assembler& a) {
    assembly::AssembleCtx ctx;
    ctx.face = &face;
    ctx.tracelet = &tracelet;
    ctx.state = &state;
    ctx.callbacks = &callbacks;
    ctx.effects = &effects;
    return a.assemble(ctx);
  }
};

geo::Polygon rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// One assembler of each kind, in the order of the `names` list in NamesProgressAndCancellation,
// which pairs the two by index. Adding or moving an entry here means changing that list too.
std::vector<std::unique_ptr<assembly::Assembler>> members() {
  std::vector<std::unique_ptr<assembly::Assembler>> out;
  out.push_back(std::make_unique<assembly::helix::HelixAssembler>(assembly::helix::HelixSpec{{50, 50}, 3, 0, -2, 1, 0.1, true}));
  out.push_back(std::make_unique<assembly::ramp::RampAssembler>(
      assembly::ramp::RampSpec{{10, 10}, {30, 10}, 0, -1, 45, 1, assembly::ramp::RampStyle::LINEAR}));
  out.push_back(
      std::make_unique<assembly::spiral::SpiralAssembler>(assembly::spiral::SpiralSpec{{50, 50}, -1, 1, 4, 2, 0.1, 0, true}));
  out.push_back(std::make_unique<assembly::slot::SlotAssembler>(assembly::slot::SlotSpec{{{10, 10}, {30, 10}}, 2, -1}));
  out.push_back(std::make_unique<assembly::toroid::ToroidAssembler>(assembly::toroid::ToroidSpec{{{10, 10}, {30, 10}}, 2, 1, -1}));
  out.push_back(std::make_unique<assembly::toroid::ToroidalClearAssembler>(
      assembly::toroid::ToroidalClearSpec{{{10, 10}, {30, 10}}, {10, 10, 0}, -1, 2, 1, 5}));
  // The untouched default spec must give the inner profile. The same object is then switched to
  // Outer for the next entry, so the first assembler must not see that later change.
  assembly::profile::ProfileSpec profile;
  out.push_back(std::make_unique<assembly::profile::ProfileAssembler>(profile));
  profile.kind = assembly::profile::ProfileKind::Outer;
  out.push_back(std::make_unique<assembly::profile::ProfileAssembler>(profile));
  out.push_back(std::make_unique<assembly::wavefront::WavefrontAssembler>(assembly::wavefront::AdaptiveWavefrontSpec{}));
  return out;
}

// A 100 x 100 stock with nothing cleared yet. Tests that need a plunge region or earlier fragments
// cut them into `face.cleared` before assembling.
FaceRun pocket_run() {
  FaceRun run;
  run.face = FaceState::new_face(std::nullopt);
  run.face.stock_region.boundary = rect(0, 0, 100, 100);
  return run;
}

}  // namespace

TEST(MotionAssemblers, NamesProgressAndCancellation) {
  const std::vector<std::string> names{"helix",          "ramp",          "spiral",        "slot",     "toroid",
                                       "toroidal_clear", "profile_inner", "profile_outer", "wavefront"};
  auto all = members();
  // Stops the test here on a mismatch, since the loop indexes both lists with the same `i`.
  ASSERT_EQ(all.size(), names.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->name(), names[i]);
    EXPECT_TRUE(all[i]->is_scalable());
    // The clone is a temporary, but it lives until the end of the full expression, so the name it
    // returns is still valid while the strings are compared.
    EXPECT_STREQ(all[i]->boxed_clone()->name(), all[i]->name());

    // Each outcome gets its own run, because a successful assembly changes both the face and the
    // tracelet.
    FaceRun cancelled = pocket_run();
    cancelled.callbacks.cancel = true;
    auto r = cancelled.assemble(*all[i]);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), "cancelled");
    // Cancelling must leave no trace in the output: no commands and no cleared area. Only the 0.0
    // message appears, so the start is reported even for a run that is cancelled at once.
    EXPECT_EQ(cancelled.tracelet.ops.size(), 0u);
    EXPECT_TRUE(cancelled.face.cleared.fragments.empty());
    EXPECT_EQ(cancelled.callbacks.messages,
              (std::vector<std::pair<double, std::string>>{{0.0, names[i] + ": assemble"}}));

    // The cancelled half above still covers the outer profile: it yields "cancelled" rather than
    // the geometry error, so the poll has to come before the geometry is examined.
    if (names[i] == "profile_outer") continue;  // no geometry: an error, below
    FaceRun ok = pocket_run();
    r = ok.assemble(*all[i]);
    ASSERT_TRUE(std::holds_alternative<assembly::Poses>(r)) << names[i];
    EXPECT_GT(ok.tracelet.ops.size(), 0u) << names[i];
    EXPECT_FALSE(ok.face.cleared.fragments.empty()) << names[i];
    EXPECT_EQ(ok.callbacks.messages, (std::vector<std::pair<double, std::string>>{{0.0, names[i] + ": assemble"},
                                                                                  {1.0, names[i] + ": done"}}));
  }
}

// A failure inside an assembler comes back as the string alternative of the result, not as an
// exception. The single message is the start report; a second one would be "done", which must
// follow success only.
TEST(MotionAssemblers, ErrorsBecomeTheirTextWithoutDone) {
  FaceRun outer = pocket_run();
  assembly::profile::ProfileSpec spec;
  spec.kind = assembly::profile::ProfileKind::Outer;
  auto r = outer.assemble(assembly::profile::ProfileAssembler(spec));
  EXPECT_EQ(std::get<std::string>(r), "degenerate geometry: Part has no extractable boundary geometry");
  EXPECT_EQ(outer.callbacks.messages.size(), 1u);

  FaceRun clear = pocket_run();
  // Same spec as in `members()` except for the last value, 0.0 instead of 5. That alone turns a
  // working clear into one that runs out of passes, and the tracelet must still end up empty.
  r = clear.assemble(assembly::toroid::ToroidalClearAssembler({{{10, 10}, {30, 10}}, {10, 10, 0}, -1, 2, 1, 0.0}));
  EXPECT_EQ(std::get<std::string>(r), "internal error: toroidal clear exceeded maximum number of passes");
  EXPECT_EQ(clear.tracelet.ops.size(), 0u);
  EXPECT_EQ(clear.callbacks.messages.size(), 1u);
}

TEST(MotionAssemblers, SlotPlungePrefix) {
  // Collects end points in command order and skips commands without one, such as a power change.
  // Indexes into the result therefore count positions, not commands.
  auto first_points = [](const Tracelet& t) {
    std::vector<geo::Point3> pts;
    for (const auto& c : t.ops.cmds())
      if (const geo::Point3* p = c.end()) pts.push_back(*p);
    return pts;
  };
  struct Case {
    geo::Point start;
    std::vector<geo::Point3> expected;  // the first two motion points
  };
  // Cleared 20..40 square, tool radius 2: valid plunge region 22..38, searched within 6 mm.
  const std::vector<Case> cases{
      {{42, 30}, {{38, 30, -1}, {42, 30, -1}}},  // closest point of the region
      {{30, 30}, {{30, 30, -1}, {80, 30, -1}}},  // inside: the zero-length first move merged away
      // Too far: ramped in along the carrier from the stock top, no steeper than
      // a 1 mm pitch over a circle of a quarter of the tool radius.
      {{60, 30}, {{60, 30, 0}, {60 + std::numbers::pi, 30, -0.5}}},
  };
  for (const Case& c : cases) {
    FaceRun run = pocket_run();
    // The plunge region is this square shrunk by the tool radius: 20 + 2 = 22 to 40 - 2 = 38. A
    // start at x = 42 is 4 mm from it and gets moved; one at x = 60 is 22 mm away, beyond the 6 mm
    // search.
    run.face.cleared.cut({rect(20, 20, 40, 40)});
    const assembly::slot::SlotSpec spec{{c.start, {80, 30}}, 2, -1};
    const auto r = run.assemble(assembly::slot::SlotAssembler(spec));
    const auto pts = first_points(run.tracelet);
    ASSERT_GE(pts.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(pts[k].x, c.expected[k].x, 1e-6);
      EXPECT_NEAR(pts[k].y, c.expected[k].y, 1e-6);
      EXPECT_NEAR(pts[k].z, c.expected[k].z, 1e-6);
    }
    const assembly::Poses poses = std::get<assembly::Poses>(r);
    // Here the plunge point equals the start, and a zero-length move has no direction. Heading 0
    // shows that it is taken from the real move along +x to (80, 30).
    if (c.start.x == 30) {
      EXPECT_EQ(poses.first.heading, 0.0);
    }
  }
  // Without cleared fragments the carrier is unchanged.
  FaceRun bare = pocket_run();
  bare.assemble(assembly::slot::SlotAssembler({{{42, 30}, {80, 30}}, 2, -1}));
  EXPECT_EQ(first_points(bare.tracelet).front().x, 42.0);
}

// Same cleared square and tool radius as in the slot test, so the nearest plunge point to (42, 30)
// is again (38, 30). The path begins on a loop around it, hence a distance bound instead of an
// exact point.
TEST(MotionAssemblers, ToroidalClearStartsAtThePlungePoint) {
  FaceRun run = pocket_run();
  run.face.cleared.cut({rect(20, 20, 40, 40)});
  run.assemble(assembly::toroid::ToroidalClearAssembler({{{42, 30}, {80, 30}}, {42, 30, 0}, -1, 2, 1, 5}));
  const geo::Point3* first = run.tracelet.ops.cmds()[1].end();
  ASSERT_NE(first, nullptr);
  EXPECT_LT(std::hypot(first->x - 38, first->y - 30), 2.0);  // within one loop radius of (38, 30)
}

TEST(ProfileAssembler, MaterialEffectOfTheWholeCleared) {
  FaceRun run = pocket_run();
  // Lies outside the 100 x 100 stock, so the profile's own cut cannot merge with it. That
  // guarantees two separate fragments and shows that the effect carries the whole cleared area,
  // not just what this run added.
  run.face.cleared.cut({rect(200, 200, 210, 210)});
  assembly::profile::ProfileSpec spec;
  spec.step_length = 2.0;
  ASSERT_TRUE(std::holds_alternative<assembly::Poses>(run.assemble(assembly::profile::ProfileAssembler(spec))));
  ASSERT_EQ(run.effects.size(), 1u);
  const auto& e = std::get<ops::material::VectorEffect>(run.effects[0]);
  EXPECT_EQ(e.polygons, run.face.cleared.fragments);
  EXPECT_GE(e.polygons.size(), 2u);  // the earlier fragment is included
  EXPECT_FALSE(e.z_from.has_value());
  // Nothing in this test sets a depth, so -5.0 comes from defaults and has to follow them if they
  // change.
  EXPECT_EQ(e.z_to, -5.0);

  // A 4 x 4 stock must record no effect at all, rather than one with empty polygons. The
  // assembler's result is deliberately left unexamined.
  FaceRun narrow;
  narrow.face.stock_region.boundary = rect(0, 0, 4, 4);
  narrow.assemble(assembly::profile::ProfileAssembler(spec));
  EXPECT_TRUE(narrow.effects.empty());
}

namespace {

assembly::profile::ProfileParams feed_params() {
  assembly::profile::ProfileParams p;
  p.step_length = 1.0;
  p.target_z = -1.0;
  p.safe_z = 2.0;
  p.tool_radius = 1.0;
  // A disk against a straight wall is engaged over more than pi once its centre passes the wall.
  // With `feed_face` cleared to x = 0.4, centres at 1 and 0.5 are past it, while 0.25 is not: two
  // halvings of the 1.0 step.
  p.engagement_angle_threshold = M_PI;
  p.stock_to_leave = 0.5;
  return p;
}

// Cleared up to x = 0.4: from the start (0, 0) along +x the full and the half
// step bite into stock, the quarter step does not.
FaceState feed_face() {
  FaceState face;
  face.stock_region.boundary = rect(-20, -20, 20, 20);
  face.cleared.cut({rect(-20, -20, 0.4, 20)});
  return face;
}

// Picks the feed changes, which are move events with `move_kind` 1; cuts carry 0. The metadata
// maps are copied out in event order, and each such event must have one.
std::vector<trace::MetaMap> feed_changes(const Tracelet& t) {
  std::vector<trace::MetaMap> out;
  for (const auto& e : t.events)
    if (e.kind == trace::KIND_MOVE && e.move_kind == 1) out.push_back(*e.meta.to_map());
  return out;
}

// `std::get` throws when the value has another type, so a changed type fails the test instead of
// being misread. That is why `engagement_reductions`, a uint32, is read separately.
std::int64_t i64(const trace::MetaMap& m, const char* key) { return std::get<std::int64_t>(m.at(key).value); }

}  // namespace

TEST(ProfileEngine, QuarterStepReducesFeedTwiceThenRestores) {
  FaceState face = feed_face();
  Tracelet t;
  ops::State state;
  state.feed_rate = 1000;
  assembly::profile::run_profile(face, t, rect(0, 0, 10, 10), feed_params(), state, 0);
  const auto changes = feed_changes(t);
  // A lower bound only, since the rest of the outline may change the feed again. The first three
  // are fixed: 1000 to 500 to 250 while the step is halved, then straight back to 1000 in one
  // change.
  ASSERT_GE(changes.size(), 3u);
  EXPECT_EQ(std::make_pair(i64(changes[0], "old_feed_rate"), i64(changes[0], "new_feed_rate")),
            std::make_pair(1000L, 500L));
  EXPECT_EQ(std::make_pair(i64(changes[1], "old_feed_rate"), i64(changes[1], "new_feed_rate")),
            std::make_pair(500L, 250L));
  EXPECT_EQ(std::make_pair(i64(changes[2], "old_feed_rate"), i64(changes[2], "new_feed_rate")),
            std::make_pair(250L, 1000L));
  // Event 0 is the init and events 1 and 2 are the two reductions, so the first cut is event 3.
  // Without a feed rate those two are missing and the cut moves up to event 1, as read further
  // down.
  const auto& first_cut = t.events[3];
  ASSERT_EQ(first_cut.move_kind, 0);
  EXPECT_EQ(std::get<std::uint32_t>(first_cut.meta.to_map()->at("engagement_reductions").value), 2u);
  EXPECT_EQ(i64(*first_cut.meta.to_map(), "current_feed_rate"), 250);
  EXPECT_NEAR(first_cut.tool->pos_x, 0.25, 1e-12);

  // Without a feed rate: the steps shorten, no feed is commanded or reported.
  FaceState bare = feed_face();
  Tracelet u;
  assembly::profile::run_profile(bare, u, rect(0, 0, 10, 10), feed_params(), ops::State{}, 0);
  EXPECT_TRUE(feed_changes(u).empty());
  EXPECT_EQ(i64(*u.events[1].meta.to_map(), "current_feed_rate"), 0);
  EXPECT_EQ(std::get<std::uint32_t>(u.events[1].meta.to_map()->at("engagement_reductions").value), 2u);

  // A product below 1 gives 1.
  FaceState slow = feed_face();
  Tracelet w;
  // Half of 1 is 0.5, which as a whole number would be a feed of 0; the reported rate must stay at
  // 1.
  state.feed_rate = 1;
  assembly::profile::run_profile(slow, w, rect(0, 0, 10, 10), feed_params(), state, 0);
  EXPECT_EQ(i64(feed_changes(w)[0], "new_feed_rate"), 1);
}

// The check answers true at once, but by then the tool has already gone down. The engine must lift
// it to `safe_z` and close the trace with an exit event before the exception leaves, so the
// caller's tracelet stays complete.
TEST(ProfileEngine, CancelAtFirstStepRetractsAndStops) {
  FaceState face;
  Tracelet t;
  auto p = feed_params();
  p.cancel_check = [] { return true; };
  try {
    assembly::profile::run_profile(face, t, rect(0, 0, 10, 10), p, ops::State{}, 0);
    FAIL() << "no cancellation";
  } catch (const lib::TolvikError& e) {
    EXPECT_EQ(e.kind(), lib::ErrorKind::Cancelled);
  }
  const auto& c = t.ops.cmds();
  ASSERT_EQ(c.size(), 4u);  // above the start, the power, the descent, the retract
  EXPECT_EQ(c[0].end()->z, 2.0);
  EXPECT_TRUE(c[2].is_cutting());
  EXPECT_EQ(c[2].end()->z, -1.0);
  EXPECT_FALSE(c[3].is_cutting());
  EXPECT_EQ(c[3].end()->z, 2.0);
  ASSERT_EQ(t.events.size(), 2u);
  EXPECT_EQ(t.events[0].kind, trace::KIND_INIT);
  EXPECT_EQ(t.events[1].kind, trace::KIND_EXIT);
  // The tool did reach `target_z` at the start point, yet a run stopped before its first step
  // records nothing as cleared.
  EXPECT_TRUE(face.cleared.fragments.empty());
}

TEST(ProfileEngine, ShortPathAndCornerListing) {
  FaceState face;
  Tracelet t;
  try {
    assembly::profile::run_profile(face, t, {{0, 0}, {1, 0}}, feed_params(), ops::State{}, 0);
    FAIL();
  } catch (const lib::TolvikError& e) {
    EXPECT_EQ(e.message(), "degenerate geometry: offset polygon too small");
  }
  // The path is rejected before anything is written, so unlike a cancellation there is nothing to
  // retract.
  EXPECT_EQ(t.ops.size(), 0u);

  const geo::Polygon3 sq{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  using V = std::vector<geo::Point3>;
  // Lists the corners passed when walking the ring in its own vertex order from the first point to
  // the second. The parentheses around the braces keep the macro from splitting the list at its
  // commas.
  EXPECT_EQ(assembly::profile::intermediate_vertices(sq, {5, 0, 0}, {10, 5, 0}), (V{{10, 0, 0}}));
  EXPECT_EQ(assembly::profile::intermediate_vertices(sq, {2, 0, 0}, {4, 0, 0}), V{});
  EXPECT_EQ(assembly::profile::intermediate_vertices(sq, {5, 0, 0}, {0, 10, 0}), (V{{10, 0, 0}, {10, 10, 0}}));
  // The start vertex lies on edge 0 as well: going round to it lists it too.
  EXPECT_EQ(assembly::profile::intermediate_vertices(sq, {5, 0, 0}, {0, 0, 0}),
            (V{{10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  // The target lies behind the start on the same edge and the walk never turns back, so it passes
  // all four corners.
  EXPECT_EQ(assembly::profile::intermediate_vertices(sq, {4, 0, 0}, {2, 0, 0}).size(), 4u);  // once around
  // A start off the ring gives the same empty list as two points with no corner between them, so
  // the result alone does not tell the cases apart.
  EXPECT_EQ(assembly::profile::intermediate_vertices(sq, {4, 4, 0}, {2, 0, 0}), V{});        // off the polygon
}
