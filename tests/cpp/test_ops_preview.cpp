/*
 * Checks the preview encoders against a tiny program with one powered line and one travel move. A
 * recording callback object goes into each encoder, and the tests compare its logged progress
 * pairs with the returned outcome, which carries either an output or an error text. The vertex,
 * texture and scene encoders are expected to report twice and to obey cancellation, while the view
 * encoder does neither. The last test calls the vertex array conversion directly with arcs large
 * enough to reach its chord budget.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ops/convert/preview_encoders.hpp"
#include "ops/convert/vertex_arrays.hpp"

using tolvik::ops::container::Ops;
namespace convert = tolvik::ops::convert;

namespace {

struct Recorder final : tolvik::ops::Callbacks {
  bool cancelled = false;
  std::vector<std::pair<double, std::string>> reports;
  // The message arrives as a view, so it is copied into an owned string that stays valid after the
  // call returns.
  void report_progress(double f, std::string_view m) override { reports.emplace_back(f, std::string(m)); }
  bool is_cancelled() override { return cancelled; }
};

Ops one_cut() {
  Ops ops;
  ops.set_power(0.5);
  ops.move_to(0, 0, 0);
  ops.line_to(1, 0, 0);
  ops.move_to(5, 5, 0);
  return ops;
}

}  // namespace

TEST(PreviewEncoders, ReportTwoStepsAndName) {
  const Ops ops = one_cut();
  struct Case {
    std::shared_ptr<const convert::Encoder> enc;
    std::string name, step, variant;
  };
  convert::TextureSpec t;
  t.width_px = 4, t.height_px = 2;
  const std::vector<Case> cases = {
      {std::make_shared<convert::VertexEncoder>(), "vertex", "vertex: encode", "VertexArrays"},
      {std::make_shared<convert::TextureEncoder>(t), "texture", "texture: encode", "Texture"},
      {std::make_shared<convert::SceneEncoder>(convert::SceneSpec{}), "scene3d", "scene3d: compile", "Scene"},
  };
  for (const Case& c : cases) {
    Recorder cb;
    convert::EncodeOutcome out = c.enc->encode(ops, cb);
    ASSERT_TRUE(out.output) << c.name;
    EXPECT_EQ(c.enc->name(), c.name);
    EXPECT_STREQ(convert::variant_name(*out.output), c.variant.c_str());
    ASSERT_EQ(cb.reports.size(), 2u);
    EXPECT_EQ(cb.reports[0], std::make_pair(0.0, c.step));
    EXPECT_EQ(cb.reports[1], std::make_pair(1.0, c.name + ": done"));

    // Cancelled from the start, an encoder gives no output and not even the 0.0 report, so the
    // poll has to come before the first report.
    Recorder stop;
    stop.cancelled = true;
    convert::EncodeOutcome no = c.enc->encode(ops, stop);
    EXPECT_FALSE(no.output);
    EXPECT_EQ(no.error, "cancelled");
    EXPECT_TRUE(stop.reports.empty());
  }
}

TEST(PreviewEncoders, VertexArraysOfOneCutAndTravel) {
  Recorder cb;
  convert::EncodeOutcome out = convert::VertexEncoder().encode(one_cut(), cb);
  const auto& va = std::get<convert::VertexArrays>(*out.output);
  EXPECT_EQ(va.cut_positions, (std::vector<float>{0, 0, 0, 1, 0, 0}));
  // Power 0.5 scales to 127.5 of 255 and is expected as 127, not 128: the fraction is dropped.
  // Each of the two vertices carries four colour floats, the level three times and then 1.
  const float level = static_cast<float>(127.0 / 255.0);
  EXPECT_EQ(va.cut_colors, (std::vector<float>{level, level, level, 1, level, level, level, 1}));
  EXPECT_EQ(va.travel_positions, (std::vector<float>{1, 0, 0, 5, 5, 0}));
  EXPECT_TRUE(va.zero_power_positions.empty());
}

TEST(PreviewEncoders, ViewNeitherPollsNorReports) {
  convert::ViewSpec spec;
  spec.render_bbox = {0, 0, 10, 5};
  spec.pixels_per_mm = {10, 10};
  Recorder cb;
  cb.cancelled = true;
  convert::EncodeOutcome out = convert::ViewEncoder(spec).encode(one_cut(), cb);
  ASSERT_TRUE(out.output);
  const auto& r = std::get<convert::RenderResult>(*out.output);
  // The box is 10 by 5 and the scale 10 pixels per mm, hence 100 by 50 pixels.
  EXPECT_EQ(r.width_px, 100u);
  EXPECT_EQ(r.height_px, 50u);
  EXPECT_TRUE(cb.reports.empty());

  spec.render_bbox = {5, 5, 5, 5};
  convert::EncodeOutcome none = convert::ViewEncoder(spec).encode(one_cut(), cb);
  EXPECT_FALSE(none.output);
  EXPECT_EQ(none.error, "no geometry to render");
}

TEST(PreviewEncoders, VertexArraysOfHugeArcsStayBounded) {
  // Each full circle of radius 100 m asks for the per-arc maximum of chords;
  // together they are held to one budget, and every later arc is still drawn.
  Ops ops;
  ops.set_power(1.0);
  ops.move_to(0, 0, 0);
  const int arcs = 24;
  for (int k = 0; k < arcs; ++k) ops.arc_to(0, 0, 1e5, 0, true);
  const convert::VertexArrays va = convert::to_vertex_arrays(ops);
  // One chord takes six floats, the x, y, z of its start and of its end.
  const std::size_t chords = va.cut_positions.size() / 6;
  // The budget is 2^24 = 16777216 chords. The slack of 64 * 24 = 1536 covers arcs that still get
  // 64 chords each once the budget is spent.
  EXPECT_LE(chords, (std::size_t{1} << 24) + 64 * arcs);
  EXPECT_GE(chords, (std::size_t{1} << 24));
  // The last arc: 64 chords around the whole circle, from the start back to it.
  const std::vector<float>& v = va.cut_positions;
  const std::size_t first = v.size() - 6 * 64;
  EXPECT_NEAR(v[first], 0.0f, 1e-3f);
  EXPECT_NEAR(v[v.size() - 3], 0.0f, 1e-3f);
  float far = 0.0f;
  // Steps of three visit the x of each end point. The circle starts at x = 0 with its centre at
  // 1e5, so its far side lies at 2e5.
  for (std::size_t k = first; k < v.size(); k += 3) far = std::max(far, v[k]);
  EXPECT_NEAR(far, 2e5f, 1.0f);
}
