// The adaptive clearing assembler (reached from Python only through the
// pipeline) and the capped endings of the main loop, with lowered caps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "ops/assembly/adaptive/adaptive_clearing.hpp"
#include "trace/records.hpp"

namespace {

namespace assembly = tolvik::ops::assembly;
namespace adaptive = tolvik::ops::assembly::adaptive;
namespace polygon = tolvik::geo::shape::polygon;
using tolvik::geo::Polygon;
using tolvik::geo::Polygons;
using tolvik::ops::part::part::FaceState;

// Records progress messages and plays a caller that cancels after a chosen number of polls.
struct Recorder final : tolvik::ops::Callbacks {
  std::vector<std::pair<double, std::string>> messages;
  int cancel_after = -1;  // answers true from this poll on; -1 never
  int polls = 0;
  void report_progress(double f, std::string_view m) override { messages.emplace_back(f, std::string(m)); }
  // With cancel_after 0 the first poll already answers true; with 40 the first 40 answer false and
  // the 41st true. polls does not advance while cancel_after is negative.
  bool is_cancelled() override { return cancel_after >= 0 && polls++ >= cancel_after; }
};

Polygon rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Two 30 x 30 rooms joined by a passage 4 mm wide: too narrow for a 6 mm
// tool, so one run from the pole cannot reach the second room.
const Polygon kRooms{{0, 0},   {30, 0},  {30, 13}, {40, 13}, {40, 0},  {70, 0},
                     {70, 30}, {40, 30}, {40, 17}, {30, 17}, {30, 30}, {0, 30}};

// Owns everything the AssembleCtx points to, so a test can inspect the face, tracelet, warnings
// and effects after assemble has returned. Set region and callbacks before that call.
struct FaceRun {
  FaceState face;
  assembly::Tracelet tracelet;
  tolvik::ops::State state;
  Recorder callbacks;
  std::vector<assembly::AssemblyWarning> warnings;
  std::vector<tolvik::ops::material::MaterialEffect> effects;
  std::optional<std::pair<Polygon, Polygons>> region;

  explicit FaceRun(Polygon boundary, Polygons seed = {}) {
    face.stock_region.boundary = std::move(boundary);
    face.cleared.set_fragments(std::move(seed));
  }
  assembly::AssembleResult assemble(const adaptive::AdaptiveClearingSpec& spec) {
    assembly::AssembleCtx ctx;
    ctx.face_id = "7";
    ctx.face = &face;
    ctx.region = region;
    ctx.tracelet = &tracelet;
    ctx.state = &state;
    ctx.callbacks = &callbacks;
    ctx.warnings = &warnings;
    ctx.effects = &effects;
    return adaptive::AdaptiveClearingAssembler(spec).assemble(ctx);
  }
};

bool all_zero(const assembly::Poses& p) {
  const auto zero = [](const tolvik::ops::ToolPose& t) {
    return t.pos.x == 0 && t.pos.y == 0 && t.pos.z == 0 && t.heading == 0;
  };
  return zero(p.first) && zero(p.second);
}

// An explicit region on a face with no cleared fragments yields no toolpath and no effect, yet
// still counts as success. The next test covers the face without a region, which does get a seed.
TEST(AdaptiveAssembler, RegionOnUnseededFaceSucceedsWithoutOutput) {
  FaceRun run(rect(0, 0, 40, 30));
  run.region = std::make_pair(rect(0, 0, 40, 30), Polygons{});
  const auto r = run.assemble({});
  ASSERT_TRUE(std::holds_alternative<assembly::Poses>(r));
  EXPECT_TRUE(all_zero(std::get<assembly::Poses>(r)));
  EXPECT_TRUE(run.effects.empty());
  EXPECT_EQ(run.tracelet.ops.size(), 0u);
  EXPECT_EQ(run.callbacks.messages, (std::vector<std::pair<double, std::string>>{
                                        {0.0, "adaptive_clearing: assemble"}, {1.0, "adaptive_clearing: done"}}));
}

// With no region and no cleared fragments the assembler makes its own starting circle, and the
// test reads it back from the tracelet's attributes.
TEST(AdaptiveAssembler, SeedsAtThePoleAndRecordsTheEffect) {
  FaceRun run(rect(0, 0, 40, 30));
  adaptive::AdaptiveClearingSpec spec;
  spec.target_z = -2.0;
  const auto r = run.assemble(spec);
  ASSERT_TRUE(std::holds_alternative<assembly::Poses>(r));
  // The seed: radius max(0.25 x 15, 3) around the pole (20, 15).
  const auto& seeds = std::get<std::vector<tolvik::trace::MetaValue>>(run.tracelet.attrs->at("seeds").value);
  ASSERT_EQ(seeds.size(), 1u);
  Polygon seed;
  // seeds is a list of polygons, each a list of [x, y] lists of doubles; std::get throws if the
  // nesting or the number type differs.
  for (const auto& v : std::get<std::vector<tolvik::trace::MetaValue>>(seeds[0].value)) {
    const auto& xy = std::get<std::vector<tolvik::trace::MetaValue>>(v.value);
    seed.push_back({std::get<double>(xy[0].value), std::get<double>(xy[1].value)});
  }
  // Every point of the centre line 15 <= x <= 25 is a pole of the rectangle.
  const auto c = polygon::get_polygon_centroid(seed);
  EXPECT_NEAR(c.y, 15.0, 0.1);
  EXPECT_TRUE(c.x >= 14.9 && c.x <= 25.1) << c.x;
  // The larger of 3.75 and 3 wins, so each vertex lies 3.75 from the centre, give or take
  // rounding.
  for (const auto& q : seed) EXPECT_NEAR(std::hypot(q.x - c.x, q.y - c.y), 3.75, 0.03);
  ASSERT_EQ(run.effects.size(), 1u);
  const auto& eff = std::get<tolvik::ops::material::VectorEffect>(run.effects[0]);
  EXPECT_EQ(eff.polygons, run.face.cleared.fragments);
  EXPECT_FALSE(eff.z_from);
  EXPECT_EQ(eff.z_to, -2.0);
  // The pocket measures 40 x 30 = 1200. A tool of radius 3 leaves about (4 - pi) x 9 = 7.7 in the
  // four corners, so 1100 asks for a nearly full clearing with some room to spare.
  EXPECT_GT(run.face.cleared.total_area(), 1100.0);
  EXPECT_TRUE(run.warnings.empty());
}

TEST(AdaptiveAssembler, CancelledBeforeTheRun) {
  FaceRun run(rect(0, 0, 40, 30));
  run.callbacks.cancel_after = 0;
  const auto r = run.assemble({});
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "cancelled");
  EXPECT_TRUE(run.face.cleared.fragments.empty());
  EXPECT_EQ(run.tracelet.ops.size(), 0u);
}

TEST(AdaptiveAssembler, RefusesAStepLengthBeforeWritingAnything) {
  // Zero, negative, NaN and infinity; NaN fails every ordered comparison, so a plain s <= 0 test
  // would let it through.
  for (double s : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    FaceRun run(rect(0, 0, 40, 30));
    adaptive::AdaptiveClearingSpec spec;
    spec.step_length = s;
    const auto r = run.assemble(spec);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_NE(std::get<std::string>(r).find("step_length must be positive and finite"), std::string::npos);
    EXPECT_TRUE(run.face.cleared.fragments.empty());
    EXPECT_EQ(run.tracelet.ops.size(), 0u);
    // The attributes hold the seeds, so their absence shows that the refusal came before seeding.
    EXPECT_FALSE(run.tracelet.attrs);
  }
}

// A cleared spot in the passage: the automatic run cannot grow it, and its
// centroid lies in neither room.
Polygons passage_spot() { return {polygon::get_circle_polygon({35, 15}, 1.5, 16)}; }

// The fragments still cover the spot (the fallback unites them with its runs' cuts).
bool holds_spot(const FaceState& face) {
  const Polygons spot = passage_spot();
  double covered = 0.0;
  for (const auto& f : polygon::get_polygons_group_intersection(face.cleared.fragments, spot))
    covered += polygon::get_polygon_signed_area(f);
  // The 0.1 % slack absorbs rounding in the polygon clipping.
  return covered > 0.999 * polygon::get_polygon_signed_area(spot[0]);
}

TEST(AdaptiveAssembler, RegionFallbackClearsBothRoomsAndKeepsTheRest) {
  FaceRun run(kRooms, passage_spot());
  const auto r = run.assemble({});
  ASSERT_TRUE(std::holds_alternative<assembly::Poses>(r));
  const auto& poses = std::get<assembly::Poses>(r);
  // Start in one room, end in the other.
  EXPECT_NE(poses.first.pos.x < 35.0, poses.second.pos.x < 35.0);
  // One room and the passage make 900 + 40 = 940, so passing 1600 takes both rooms.
  EXPECT_GT(run.face.cleared.total_area(), 2 * 800.0);
  EXPECT_TRUE(holds_spot(run.face));
  ASSERT_EQ(run.effects.size(), 1u);
  EXPECT_EQ(std::get<tolvik::ops::material::VectorEffect>(run.effects[0]).polygons, run.face.cleared.fragments);
  // The passage is narrower than the tool: no move below the top goes from
  // one room to the other, and each room is entered by a bore from above.
  std::optional<tolvik::geo::Point3> at;
  int bores = 0;
  for (const auto& c : run.tracelet.ops.cmds()) {
    std::optional<tolvik::geo::Point3> end;
    if (const auto* m = std::get_if<tolvik::ops::cmd::MoveTo>(&c.category)) end = m->end;
    if (const auto* l = std::get_if<tolvik::ops::cmd::LineTo>(&c.category)) end = l->end;
    if (!end) continue;
    // One end below z 0 is enough: such a move must keep to one side of x = 35, the middle of the
    // passage. The first move has no start and is passed over.
    if (at && (at->z < 0.0 || end->z < 0.0)) {
      EXPECT_EQ(at->x < 35.0, end->x < 35.0) << "from " << at->x << " to " << end->x << " at z " << end->z;
    }
    // A bore is a LineTo that starts above z 0 and ends below it; a MoveTo doing the same is not
    // counted.
    if (at && at->z > 0.0 && end->z < 0.0 && std::holds_alternative<tolvik::ops::cmd::LineTo>(c.category)) ++bores;
    at = end;
  }
  EXPECT_GE(bores, 1);
  // Warnings are allowed, but only for failed regions and under the face id that assemble passes.
  for (const auto& w : run.warnings) {
    EXPECT_EQ(w.kind, assembly::AssemblyWarningKind::RegionFailed) << w.detail;
    EXPECT_EQ(w.face_id, "7");
  }
  EXPECT_EQ(run.callbacks.messages.back(), (std::pair<double, std::string>{1.0, "adaptive_clearing: done"}));
}

TEST(AdaptiveAssembler, CancelledMidRunStopsAtTheNextStepAndKeepsItsWork) {
  FaceRun run(kRooms, passage_spot());
  run.callbacks.cancel_after = 40;  // the loop polls at every step
  const auto r = run.assemble({});
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "cancelled");
  const double area = run.face.cleared.total_area();
  // The spot alone is about pi x 1.5 x 1.5 = 7, so 20 proves that new work was kept; 400 is less
  // than half of one 900 room, so the run stopped early.
  EXPECT_GT(area, 20.0);
  EXPECT_LT(area, 400.0);
  EXPECT_TRUE(holds_spot(run.face));
}

// Calls adaptive_clearing directly in its constructor, on a 40 x 30 pocket with a cleared circle
// of radius 4 in the middle, so that a test can pass its own limits.
struct Capped {
  FaceState face;
  assembly::Tracelet tracelet;
  adaptive::ClearingRun run;

  explicit Capped(const adaptive::ClearingLimits& limits, bool keep_events = true) {
    tracelet.keep_events = keep_events;
    face.stock_region.boundary = rect(0, 0, 40, 30);
    face.cleared.set_fragments({polygon::get_circle_polygon({20, 15}, 4, 32)});
    run = adaptive::adaptive_clearing(face, tracelet, adaptive::AdaptiveClearingSpec{}, tolvik::ops::State{}, limits);
  }
  // Returns the warning in the exit event's metadata, or an empty string when there is none. Call
  // it only on a run that kept its events: back() on an empty vector is undefined.
  std::string exit_warning() const {
    const auto& ev = tracelet.events.back();
    EXPECT_EQ(ev.kind, tolvik::trace::KIND_EXIT);
    const auto meta = ev.meta.to_map();
    const auto it = meta->find("warning");
    return it == meta->end() ? std::string() : std::get<std::string>(it->second.value);
  }
};

TEST(AdaptiveClearingCaps, CallCapIsReportedNotFinished) {
  const Capped c({50, adaptive::kMaxResumes});
  EXPECT_EQ(c.run.cap_warning.rfind("adaptive_clearing: stopped at the 50 stepper-call cap with ", 0), 0u)
      << c.run.cap_warning;
  EXPECT_EQ(c.exit_warning(), c.run.cap_warning);
  // The toolpath and the cleared area made so far are kept.
  EXPECT_GE(c.tracelet.ops.size(), 40u);
  // The starting circle covers about pi x 16 = 50, so 60 shows new cutting.
  EXPECT_GT(c.face.cleared.total_area(), 60.0);
}

TEST(AdaptiveClearingCaps, ResumeCapIsReportedNotFinished) {
  const Capped c({adaptive::kMaxStepperCalls, 1});
  EXPECT_NE(c.run.cap_warning.find("the 1 resume cap with "), std::string::npos) << c.run.cap_warning;
  EXPECT_EQ(c.exit_warning(), c.run.cap_warning);
}

TEST(AdaptiveClearingCaps, AFinishedPocketHasNoWarning) {
  const Capped c({});
  EXPECT_TRUE(c.run.cap_warning.empty());
  EXPECT_EQ(c.exit_warning(), "");
}

// A caller that keeps only the Ops gets the same run, capped or finished,
// without the events.
TEST(AdaptiveClearingCaps, WithoutEventsTheSameRun) {
  for (const adaptive::ClearingLimits limits : {adaptive::ClearingLimits{50, adaptive::kMaxResumes},
                                                adaptive::ClearingLimits{}}) {
    // Both start from the same face and differ only in keep_events, so a difference in the results
    // must come from that flag.
    const Capped with(limits), without(limits, false);
    EXPECT_TRUE(without.tracelet.events.empty());
    EXPECT_EQ(without.run.cap_warning, with.run.cap_warning);
    EXPECT_EQ(without.face.cleared.fragments, with.face.cleared.fragments);
    const auto& a = with.tracelet.ops.cmds();
    const auto& b = without.tracelet.ops.cmds();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      // end() is null for a command without an end point. Both must agree on that before either
      // pointer is followed.
      ASSERT_EQ(a[i].end() != nullptr, b[i].end() != nullptr) << i;
      if (a[i].end()) {
        EXPECT_EQ(*a[i].end(), *b[i].end()) << i;
      }
    }
  }
}

}  // namespace

TEST(AdaptiveClearingCaps, ScaleWithTheRegionsWork) {
  const adaptive::AdaptiveClearingSpec spec;  // r 3, step-over 1.5, step 0.6
  tolvik::ops::part::stock_region::StockRegion small;
  small.boundary = rect(0, 0, 40, 30);
  // A region this small gets the constants themselves, which act as the lower bound.
  const auto floor = adaptive::clearing_limits(small, spec);
  EXPECT_EQ(floor.stepper_calls, adaptive::kMaxStepperCalls);
  EXPECT_EQ(floor.resumes, adaptive::kMaxResumes);

  // A 1000 mm square takes some 1.1 million steps at the target engagement.
  tolvik::ops::part::stock_region::StockRegion big;
  big.boundary = rect(0, 0, 1000, 1000);
  const double steps = 1e6 / (adaptive::target_area_per_distance(3.0, 1.5, 0.6) * 0.6);
  const auto scaled = adaptive::clearing_limits(big, spec);
  // A step removes about 1.5 x 0.6 = 0.9, so 1e6 / 0.9 gives 1.1 million steps and the cap is four
  // times that, about 4.4 million. The tolerance of 1 covers rounding to an integer.
  EXPECT_NEAR(static_cast<double>(scaled.stepper_calls), 4.0 * steps, 1.0);
  // With a perimeter of 4000, 4 x 4000 / 1.5 = 10666.7 plus 1e6 / 900 = 1111.1 gives 11777.8,
  // rounded up to 11778.
  EXPECT_EQ(scaled.resumes, static_cast<std::uint64_t>(std::ceil(4.0 * 4000.0 / 1.5 + 1e6 / 900.0)));

  // Islands add their walls and take their area.
  big.islands = {polygon::get_circle_polygon({500, 500}, 100, 64)};
  const auto with_island = adaptive::clearing_limits(big, spec);
  // The island takes about 31400 of area, which lowers the call cap by some 3 %. Its wall adds
  // about 628 of length, so resumes lose 31400 / 900 = 35 but gain 4 x 628 / 1.5 = 1675.
  EXPECT_LT(with_island.stepper_calls, scaled.stepper_calls);
  EXPECT_GT(with_island.resumes, scaled.resumes);
}
