// The raster assembler's slab reading and its assemble frame: reached from
// Python only through the pipeline.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lib/error.hpp"
#include "ops/assembly/raster.hpp"

using namespace tolvik;
using ops::assembly::raster::RasterSpec;

namespace {

// A lazily read source of the given size whose pixels are all `value`.
class LazySource final : public ops::part::image_source::ImageSource {
 public:
  // With `fail` set, each read reports zero rows, which the assembler must turn into an error.
  LazySource(std::uint32_t w, std::uint32_t h, std::uint8_t value, bool fail = false)
      : w_(w), h_(h), value_(value), fail_(fail) {}
  std::pair<std::uint32_t, std::uint32_t> dimensions() const override { return {w_, h_}; }
  // Clamps the request to the image height and returns the rows written, so a last slab may be
  // short. `y0` must not exceed `h_`, as the unsigned subtraction would wrap, and `dst` needs one
  // byte per pixel of those rows.
  std::uint32_t read_slab(std::uint32_t y0, std::uint32_t y1, std::span<std::uint8_t> dst) override {
    if (fail_) return 0;
    const std::uint32_t end = std::min(y1, h_);
    std::fill(dst.begin(), dst.begin() + std::ptrdiff_t(end - y0) * w_, value_);
    return end - y0;
  }
  // Declines the whole-image read, leaving `read_slab` as the only way to the pixels.
  std::optional<std::vector<std::uint8_t>> read_all() override { return std::nullopt; }

 private:
  std::uint32_t w_, h_;
  std::uint8_t value_;
  bool fail_;
};

// Keeps every report in call order. Messages are copied into strings because a `string_view` need
// not outlive the call.
struct Recorder final : ops::Callbacks {
  std::vector<std::pair<double, std::string>> progress;
  std::vector<ops::ChunkPayload> chunks;
  bool cancel = false;
  void report_progress(double f, std::string_view m) override { progress.emplace_back(f, std::string(m)); }
  bool is_cancelled() override { return cancel; }
  void emit_chunk(ops::ChunkPayload p) override { chunks.push_back(std::move(p)); }
};

RasterSpec mask_scan() {
  RasterSpec s;
  s.mode = "mask_scan";
  // Wide spacing for the tests that look only at loading; those that need scan lines on a 4 by 4
  // image lower it to 1.0.
  s.line_interval_mm = 100.0;
  return s;
}

}  // namespace

TEST(RasterAssembler, ReadsLazySourcesInSlabs) {
  LazySource src(1000, 20000, 0);
  Recorder cb;
  ops::assembly::raster::assemble_raster(src, std::nullopt, mask_scan(), {10.0, 10.0}, cb);
  // 20000 rows split as 8388 + 8388 + 3224, so the short remainder takes a third slab. At 1000
  // bytes a row, 8388 rows just fit in 8 MiB (8388608 bytes).
  ASSERT_EQ(cb.progress.size(), 3u);
  EXPECT_EQ(cb.progress[0].second, "loading slab 1/3");
  // Loading fills the first half of the progress range: 8388 / 20000 * 0.5 = 0.2097, and the last
  // slab ends at exactly 0.5.
  EXPECT_NEAR(cb.progress[0].first, 0.2097, 1e-4);
  EXPECT_NEAR(cb.progress[1].first, 0.4194, 1e-4);
  EXPECT_EQ(cb.progress[2], (std::pair<double, std::string>{0.5, "loading slab 3/3"}));
  ASSERT_EQ(cb.chunks.size(), 3u);
  EXPECT_EQ(cb.chunks[1].text, "loading slab 2/3");
  // A chunk carries its slab's row range, the end being the next slab's start: 8388 to 16776.
  EXPECT_EQ(cb.chunks[1].first, 8388u);
  EXPECT_EQ(cb.chunks[1].second, 16776u);
}

TEST(RasterAssembler, LazySourceWithoutRowsGivesNothing) {
  // Zero height means no slab is asked for, so the result is empty instead of the zero-row error.
  LazySource src(1000, 0, 255);
  Recorder cb;
  auto r = ops::assembly::raster::assemble_raster(src, std::nullopt, mask_scan(), {10.0, 10.0}, cb);
  EXPECT_TRUE(r.ops.empty());
  EXPECT_TRUE(cb.progress.empty());
}

TEST(RasterAssembler, SlabFailuresAndCancellation) {
  LazySource bad(10, 10, 0, true);
  ops::NoCallbacks none;
  try {
    ops::assembly::raster::assemble_raster(bad, std::nullopt, mask_scan(), {1.0, 1.0}, none);
    // Reached only if nothing was thrown.
    FAIL();
  } catch (const lib::TolvikError& e) {
    EXPECT_EQ(e.message(), "contour error: ImageSource::read_slab returned 0 rows at y=0");
  }
  LazySource src(10, 10, 0);
  Recorder cb;
  // `assemble_raster` reports cancellation by throwing, while `RasterSpec::assemble` returns it as
  // a string.
  cb.cancel = true;
  try {
    ops::assembly::raster::assemble_raster(src, std::nullopt, mask_scan(), {1.0, 1.0}, cb);
    FAIL();
  } catch (const lib::TolvikError& e) {
    EXPECT_EQ(e.kind(), lib::ErrorKind::Cancelled);
  }
}

TEST(RasterAssembler, AssembleFrame) {
  RasterSpec spec = mask_scan();
  spec.line_interval_mm = 1.0;
  ops::assembly::Tracelet t;
  Recorder cb;
  ops::State state;
  ops::assembly::AssembleCtx ctx;
  ctx.tracelet = &t;
  ctx.callbacks = &cb;
  ctx.state = &state;
  // Each call runs a full assemble with the current `spec` and `ctx`; `std::get` throws if it
  // succeeded, which fails the test.
  auto err = [&] { return std::get<std::string>(spec.assemble(ctx)); };
  EXPECT_EQ(err(), "Part has no image \u2014 set part.image before calling raster");
  LazySource src(4, 4, 255);
  ctx.image_source = &src;
  EXPECT_EQ(err(), "Part has no pixels_per_mm \u2014 required for raster");
  ctx.pixels_per_mm = std::pair{1.0, 1.0};
  // Mode names are case-sensitive: this one is refused, the lower-case one below accepted.
  spec.mode = "Dither";
  EXPECT_EQ(err(),
            "contour error: Unknown mode 'Dither' \u2014 expected 'power_modulated', 'mask_scan', or 'multi_pass'");
  EXPECT_TRUE(t.ops.empty());
  spec.mode = "dither";
  // Drops earlier reports so that `front()` belongs to the successful run.
  cb.progress.clear();
  ASSERT_TRUE(std::holds_alternative<ops::assembly::Poses>(spec.assemble(ctx)));
  EXPECT_EQ(cb.progress.front().second, "raster: assemble");
  EXPECT_EQ(cb.progress.back(), (std::pair<double, std::string>{1.0, "raster: done"}));
  EXPECT_FALSE(t.ops.empty());
  EXPECT_EQ(spec.name(), std::string("raster"));
  EXPECT_FALSE(spec.is_scalable());
  cb.cancel = true;
  // The tracelet already holds the successful run's ops, so an unchanged size shows the cancelled
  // run added none.
  const std::size_t before = t.ops.size();
  EXPECT_EQ(err(), "cancelled");
  EXPECT_EQ(t.ops.size(), before);
}

TEST(RasterAssembler, PushesScanLineFluenceAndRefusesShortAlpha) {
  RasterSpec spec = mask_scan();
  spec.line_interval_mm = 1.0;
  spec.step_power = 1.0;
  ops::assembly::Tracelet t;
  ops::NoCallbacks cb;
  ops::State state;
  std::vector<ops::material::MaterialEffect> effects;
  LazySource src(4, 4, 255);
  ops::assembly::AssembleCtx ctx;
  ctx.tracelet = &t;
  ctx.callbacks = &cb;
  ctx.state = &state;
  ctx.effects = &effects;
  ctx.image_source = &src;
  ctx.pixels_per_mm = std::pair{1.0, 1.0};
  ctx.size_mm = {4.0, 4.0};
  ctx.burn = {1064.0, 20.0, {0.1, 0.1}, 100.0};
  ASSERT_TRUE(std::holds_alternative<ops::assembly::Poses>(spec.assemble(ctx)));
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ops::material::RasterEffect>(effects[0]));

  spec.mode = "power_modulated";
  // Three bytes against the 4 * 4 = 16 the image needs.
  spec.alpha = std::vector<std::uint8_t>(3, 1);
  const std::size_t before = t.ops.size();
  EXPECT_EQ(std::get<std::string>(spec.assemble(ctx)), "alpha buffer shorter than height * width");
  EXPECT_EQ(t.ops.size(), before);
  // Still the first run's single effect: the refused run pushed neither ops nor an effect.
  EXPECT_EQ(effects.size(), 1u);
}
