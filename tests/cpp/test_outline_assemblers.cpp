// The outline assemblers under the assembler interface: the frame of
// assemble (progress, cancellation, hand-over) and the contour's material
// effects, which the Python functions never produce.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ops/assembly/contour.hpp"
#include "ops/assembly/frame.hpp"
#include "ops/assembly/shrinkwrap.hpp"
#include "ops/material/burn.hpp"
#include "ops/material/effect.hpp"

using namespace tolvik;
using namespace tolvik::ops::assembly;

namespace {

// Records progress; answers the cancellation queries from a script.
struct Script final : ops::Callbacks {
  std::vector<bool> cancel_answers;
  std::size_t queries = 0;
  std::vector<std::string> messages;
  void report_progress(double, std::string_view m) override { messages.emplace_back(m); }
  // The size check comes first and guards the index. Once the script is used up the answer is
  // false and queries stops rising, so an empty script never cancels.
  bool is_cancelled() override { return queries < cancel_answers.size() && cancel_answers[queries++]; }
};

// The context holds the addresses of its sibling members, so a copied or moved fixture would carry
// a context that still points into the old one. Tests build it in place and change members or ctx
// before calling assemble.
struct Fixture {
  ops::part::part::FaceState face;
  Tracelet tracelet;
  ops::State state;
  Script callbacks;
  std::vector<AssemblyWarning> warnings;
  std::vector<ops::material::MaterialEffect> effects;
  AssembleCtx ctx;

  explicit Fixture(double power = 1.0) {
    geo::Geometry g;
    g.move_to(0, 0).line_to(10, 0).line_to(10, 10).line_to(0, 10).line_to(0, 0);
    face.geometry = g;
    state.power = power;
    ctx.face = &face;
    ctx.tracelet = &tracelet;
    ctx.state = &state;
    ctx.callbacks = &callbacks;
    ctx.warnings = &warnings;
    ctx.effects = &effects;
    ctx.size_mm = {300.0, 200.0};
    ctx.burn = {1064.0, 20.0, {0.1, 0.1}, 100.0};
  }
};

// Both std::get calls throw when the variant holds something else, so an effect that is not a
// raster, or a map that does not unpack to floats, fails the test.
std::vector<float> fluence_of(const ops::material::MaterialEffect& e) {
  return std::get<std::vector<float>>(
      compressed_array::CompressedArray::decompress_to_vec_f32(std::get<ops::material::RasterEffect>(e).fluence));
}

}  // namespace

TEST(OutlineAssemblers, ContourHandsOverAndPushesEffects) {
  Fixture f(1.5);
  contour::ContourSpec spec;
  auto r = spec.assemble(f.ctx);
  ASSERT_TRUE(std::holds_alternative<Poses>(r));
  EXPECT_EQ(std::get<Poses>(r).second.pos.x, 0.0);
  EXPECT_EQ(f.callbacks.messages, (std::vector<std::string>{"contour: assemble", "contour: done"}));
  EXPECT_EQ(f.tracelet.ops.size(), 7u);
  EXPECT_EQ(f.tracelet.position.x, 0.0);  // the section end marker does not move the tool
  // The order matters to the indexing below: the vector cut is pushed first and the raster burn
  // second.
  ASSERT_EQ(f.effects.size(), 2u);
  const auto& cut = std::get<ops::material::VectorEffect>(f.effects[0]);
  EXPECT_EQ(cut.polygons.size(), 1u);
  EXPECT_FALSE(cut.z_from.has_value() || cut.z_to.has_value());
  // A power above 1 burns as full power.
  ops::material::burn::BurnParams p{{0.1, 0.1}, 1064.0, 20.0, 100.0};
  // The reference map is built from the same burn numbers the fixture puts into ctx.burn, but with
  // power 1.0 against the fixture's 1.5. Changing the numbers in one place only breaks the
  // comparison.
  auto full = ops::material::burn::outline_fluence_map(cut.polygons, 1, p, 20.0, 1.0);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(fluence_of(f.effects[1]),
            std::get<std::vector<float>>(compressed_array::CompressedArray::decompress_to_vec_f32(full->fluence)));
  EXPECT_FALSE(std::get<ops::material::RasterEffect>(f.effects[1]).cut_fluence_threshold.has_value());
}

TEST(OutlineAssemblers, ContourAtZeroPowerPushesOnlyTheCut) {
  Fixture f(0.0);
  ASSERT_TRUE(std::holds_alternative<Poses>(contour::ContourSpec{}.assemble(f.ctx)));
  ASSERT_EQ(f.effects.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ops::material::VectorEffect>(f.effects[0]));

  Fixture empty;
  // A face without geometry is no failure: assemble still returns poses, but writes neither
  // commands nor effects.
  empty.face.geometry.reset();
  ASSERT_TRUE(std::holds_alternative<Poses>(contour::ContourSpec{}.assemble(empty.ctx)));
  EXPECT_TRUE(empty.effects.empty());
  EXPECT_TRUE(empty.tracelet.ops.empty());
}

TEST(OutlineAssemblers, CancellationBeforeAndAfterTheGenerator) {
  for (bool after : {false, true}) {
    Fixture f;
    // The script {true} stops at the first query. With {false, true} the first query passes and
    // the second one cancels. In both cases the tracelet and the effects stay empty and no "done"
    // is sent, so results may be handed over only after the second query.
    f.callbacks.cancel_answers = after ? std::vector<bool>{false, true} : std::vector<bool>{true};
    auto r = contour::ContourSpec{}.assemble(f.ctx);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), "cancelled");
    EXPECT_EQ(f.callbacks.messages, std::vector<std::string>{"contour: assemble"});
    EXPECT_TRUE(f.tracelet.ops.empty());
    EXPECT_TRUE(f.effects.empty());
  }
}

TEST(OutlineAssemblers, FrameAndShrinkwrapFailuresAreTexts) {
  Fixture f;
  f.ctx.size_mm = {0.0, 200.0};
  auto r = frame::FrameSpec{}.assemble(f.ctx);
  // The zero width comes back as the text alternative of the result and is not thrown.
  EXPECT_EQ(std::get<std::string>(r), "contour error: Part has invalid or zero size");
  EXPECT_TRUE(f.tracelet.ops.empty());

  Fixture g;
  ::setenv("TOLVIK_HULL_TRACE", "", 1);
  testing::internal::CaptureStderr();
  auto s = shrinkwrap::ShrinkwrapSpec{}.assemble(g.ctx);
  // The capture has to be read back before the next CaptureStderr starts, as googletest allows one
  // stderr capture at a time.
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("TOLVIK_HULL_TRACE");
  EXPECT_EQ(std::get<std::string>(s), "Part has no image \u2014 set part.image before calling shrinkwrap");
  // The trace line is expected although the call fails for want of an image, so it is written
  // before that check ends the call.
  EXPECT_EQ(err, "[hull] shrinkwrap face= size_mm=(300.0, 200.0) gravity=0.1\n");
  EXPECT_EQ(g.callbacks.messages, std::vector<std::string>{"shrinkwrap: assemble"});

  // The same call without the variable must print nothing. This holds only if the variable is
  // looked up on each call and not remembered from the first one.
  testing::internal::CaptureStderr();
  (void)shrinkwrap::ShrinkwrapSpec{}.assemble(g.ctx);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Sizes keep a decimal, as in 100.0, while a gravity of 1.0 prints as plain 1.
  EXPECT_EQ(shrinkwrap::trace_line("2", {100.0, 50.5}, 1.0),
            "[hull] shrinkwrap face=2 size_mm=(100.0, 50.5) gravity=1\n");
}

TEST(OutlineAssemblers, FrameAndShrinkwrapSucceed) {
  Fixture f;
  ASSERT_TRUE(std::holds_alternative<Poses>(frame::FrameSpec{}.assemble(f.ctx)));
  EXPECT_EQ(f.tracelet.ops.size(), 7u);
  EXPECT_EQ(f.callbacks.messages, (std::vector<std::string>{"frame: assemble", "frame: done"}));
  EXPECT_TRUE(f.effects.empty());

  Fixture g;
  std::vector<std::uint8_t> px(16, 0);
  // In a 4 by 4 image the index is row * 4 + column, so 5, 6, 9 and 10 are the 2 by 2 block in the
  // middle, clear of the border.
  px[5] = px[6] = px[9] = px[10] = 255;
  ops::part::image_source::WholeImageSource img(px, 4, 4);
  // The context keeps only the address, so img has to live until assemble returns.
  g.ctx.image_source = &img;
  ASSERT_TRUE(std::holds_alternative<Poses>(shrinkwrap::ShrinkwrapSpec{}.assemble(g.ctx)));
  EXPECT_GT(g.tracelet.ops.size(), 4u);
  EXPECT_TRUE(g.effects.empty());
}

TEST(OutlineAssemblers, SpecsCloneAndName) {
  contour::ContourSpec c;
  c.cut_side = "inside";
  auto clone = c.boxed_clone();
  EXPECT_STREQ(clone->name(), "contour");
  EXPECT_TRUE(clone->is_scalable());
  // any_cast needs the exact stored type, here a pointer to const ContourSpec, and throws on any
  // other. Comparing by value then shows that the clone carries the changed cut_side and not the
  // default.
  EXPECT_TRUE(*std::any_cast<const contour::ContourSpec*>(clone->as_any()) == c);
  EXPECT_FALSE(shrinkwrap::ShrinkwrapSpec{}.is_scalable());
  EXPECT_STREQ(shrinkwrap::ShrinkwrapSpec{}.name(), "shrinkwrap");
  EXPECT_TRUE(frame::FrameSpec{}.is_scalable());
  EXPECT_STREQ(frame::FrameSpec{}.name(), "frame");
}
