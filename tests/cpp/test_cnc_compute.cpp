// The assembler compute stage with a scripted assembler: no assembler spec
// class can be built from Python yet, so its face loop, rollback and cache
// round trip are exercised here.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cnc/execution/compute.hpp"
#include "pipeline/cache.hpp"
#include "pipeline/execute.hpp"

using namespace tolvik;
using cnc::execution::AssemblerCompute;
using ops::assembly::AssembleCtx;
using ops::assembly::AssembleResult;
using ops::assembly::AssemblyOutput;

namespace {

geo::Polygon square(double x) { return {{x, 0}, {x + 1, 0}, {x + 1, 1}, {x, 1}}; }

// Each face cuts a unit square at its own x and writes one line; a face
// listed in `fail` first does both, then fails with its text.
struct ScriptedAssembler final : ops::assembly::Assembler {
  // Error text by face id; a face not listed succeeds.
  std::map<std::string, std::string> fail;
  AssembleResult assemble(AssembleCtx& ctx) const override {
    // Face "" works at x = 0, "1" at 10 and "2" at 20, so the squares never touch and a coordinate
    // tells which face wrote it. Any other id must be numeric, or stod throws.
    const double x = ctx.face_id.empty() ? 0.0 : std::stod(ctx.face_id) * 10.0;
    ctx.tracelet->ops.line_to(x, 0, 0);
    // Appends to a copy of the present fragments and hands the whole list back, so squares already
    // on the face are kept.
    geo::Polygons f = ctx.face->cleared.fragments;
    f.push_back(square(x));
    ctx.face->cleared.set_fragments(f);
    auto it = fail.find(ctx.face_id);
    // Fails only after the line and the square are written, which leaves the stage something to
    // roll back.
    if (it != fail.end()) return it->second;
    return ops::assembly::Poses{{{x, 0, 0}, 0.0}, {{x + 1, 0, 0}, 0.0}};
  }
  bool is_scalable() const override { return true; }
  const char* name() const override { return "scripted"; }
  std::unique_ptr<Assembler> boxed_clone() const override { return std::make_unique<ScriptedAssembler>(*this); }
  // The any holds a const ScriptedAssembler*, so an any_cast has to name that pointer type, not
  // the class.
  std::any as_any() const override { return this; }
};

// A stage over three faces: "", which the new part brings along, then "1" and "2". Each call
// builds its own part, so no fragments carry over between stages.
std::unique_ptr<AssemblerCompute> stage(std::map<std::string, std::string> fail = {}) {
  auto a = std::make_shared<ScriptedAssembler>();
  a->fail = std::move(fail);
  auto s = std::make_unique<AssemblerCompute>();
  s->assembler = a;
  s->part = ops::part::part::Part::new_part(std::nullopt, {100.0, 50.0});
  s->part.add_face("1", std::nullopt);
  s->part.add_face("2", std::nullopt);
  return s;
}

std::size_t line_count(const ops::container::Ops& ops) {
  std::size_t n = 0;
  for (const auto& c : ops.cmds()) n += std::holds_alternative<ops::cmd::LineTo>(c.category);
  return n;
}

}  // namespace

TEST(AssemblerCompute, FailedFaceLeavesNoHalfToolpath) {
  auto s = stage({{"1", "boom"}});
  pipeline::NoCallbacks cb;
  pipeline::Results none;
  pipeline::ComputeCtx ctx{cb, none};
  pipeline::StageOutcome out = s->run(ctx);
  const auto* o = pipeline::downcast<AssemblyOutput>(std::get<pipeline::Output>(out).get());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(line_count(o->ops), 2u);  // faces "" and "2"
  ASSERT_EQ(o->warnings.size(), 1u);
  EXPECT_EQ(o->warnings[0].face_id, "1");
  EXPECT_EQ(o->warnings[0].detail, "boom");
  EXPECT_TRUE(s->part.faces.at("1").cleared.fragments.empty());
  ASSERT_TRUE(o->cleared_fragments.has_value());
  // One square each from "" and "2"; the square of "1" was taken back.
  EXPECT_EQ(o->cleared_fragments->size(), 2u);
  EXPECT_EQ(o->start.pos.x, 0.0);
  // The end pose comes from the last face that succeeded, "2": 20 + 1.
  EXPECT_EQ(o->end.pos.x, 21.0);
}

TEST(AssemblerCompute, EveryFaceFailingFailsTheNodeWithTheJoinedDetails) {
  auto s = stage({{"", "a"}, {"1", "b"}, {"2", "cancelled."}});
  pipeline::NoCallbacks cb;
  pipeline::Results none;
  pipeline::ComputeCtx ctx{cb, none};
  pipeline::StageOutcome out = s->run(ctx);
  // Details are joined in face order. "cancelled." with its full stop is ordinary text here.
  EXPECT_EQ(std::get<pipeline::PipelineError>(out).text(), "a; b; cancelled.");
  // The exact text "cancelled" from one face ends the whole node, although the other two would
  // succeed; "boom" in the same place only gave a warning.
  auto c = stage({{"1", "cancelled"}});
  EXPECT_EQ(std::get<pipeline::PipelineError>(c->run(ctx)).kind, pipeline::PipelineErrorKind::Cancelled);
}

TEST(AssemblerCompute, CacheHitRestoresEveryAssembledFace) {
  // Both runs share this pipeline and the key "k", which is what lets the second be answered from
  // the cache.
  pipeline::Pipeline p(1 << 20);
  auto run_once = [&](std::unique_ptr<AssemblerCompute> s, AssemblerCompute** keep) {
    *keep = s.get();
    std::vector<pipeline::NodeRequest> v(1);
    v[0].key = "k";
    v[0].stage = pipeline::StageSpec::compute(std::move(s));
    std::vector<pipeline::CompletedNode> got;
    // The stage dies with its request; read its part from the completion
    // callback, which runs while the request is still alive.
    std::map<std::string, std::size_t> fragments;
    pipeline::execute_stages(p, std::move(v), [&](pipeline::CompletedNode n) {
      for (const auto& [id, face] : (*keep)->part.faces) fragments[id] = face.cleared.fragments.size();
      got.push_back(std::move(n));
    });
    // The stage is gone by now, so the pointer left in keep must not be followed; only the copied
    // counts are used. at(0) throws if no completion arrived.
    return std::make_pair(std::move(got.at(0)), fragments);
  };
  AssemblerCompute* first = nullptr;
  auto [ran, ran_faces] = run_once(stage(), &first);
  AssemblerCompute* second = nullptr;
  auto [hit, hit_faces] = run_once(stage(), &second);
  const auto* a = pipeline::downcast<AssemblyOutput>(ran.output.get());
  const auto* b = pipeline::downcast<AssemblyOutput>(hit.output.get());
  ASSERT_TRUE(a && b);
  // The second stage began with a fresh part, so equal counts mean that the hit put the fragments
  // back on its faces.
  EXPECT_EQ(ran_faces, hit_faces);
  EXPECT_EQ(hit_faces.at("2"), 1u);
  EXPECT_EQ(a->cleared_fragments->size(), b->cleared_fragments->size());
  EXPECT_EQ(line_count(b->ops), 3u);
}
