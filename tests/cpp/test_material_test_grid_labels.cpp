// The texts of the material test grid's labels: Python sees only their
// outlines, which depend on the fonts installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/assembly/material_test_grid/layout.hpp"

using namespace tolvik::ops::assembly::material_test_grid;

namespace {

// Leaves everything but the size and the mode at its default, so the expected labels below also
// pin those defaults.
MaterialTestGridSpec spec(const std::string& grid_mode) {
  MaterialTestGridSpec s;
  s.size_mm = {73.0, 73.0};
  s.grid_mode = grid_mode;
  return s;
}

// Fits the grid first, because the layout supplies the value of each row, and then formats those
// values one by one.
std::vector<std::string> row_texts(const MaterialTestGridSpec& s) {
  const Layout L = fit_grid(s);
  std::vector<std::string> out;
  for (std::uint32_t r = 0; r < s.rows; ++r) out.push_back(row_label_text(s, L.v_r(r)));
  return out;
}

std::vector<std::string> column_texts(const MaterialTestGridSpec& s) {
  const Layout L = fit_grid(s);
  std::vector<std::string> out;
  for (std::uint32_t c = 0; c < s.cols; ++c) out.push_back(column_label_text(s, L.v_c(c)));
  return out;
}

}  // namespace

TEST(GridLabels, Defaults) {
  const MaterialTestGridSpec s = spec("Power vs Speed");
  // Five even steps from 10 to 100 are 10, 32.5, 55, 77.5 and 100. The labels show 32 and 77, so
  // power is cut to a whole number and not rounded.
  EXPECT_EQ(column_texts(s), (std::vector<std::string>{"10", "32", "55", "77", "100"}));
  EXPECT_EQ(row_texts(s), (std::vector<std::string>{"100", "200", "300", "400", "500"}));
  EXPECT_EQ(column_title_text(s), "Power (%)");
  EXPECT_EQ(row_title_text(s), "Speed (mm/min)");
  // Power and speed are both on the axes, so no fixed value is left to tell the reader about.
  EXPECT_FALSE(info_label_text(s));
}

TEST(GridLabels, PassesRows) {
  MaterialTestGridSpec s = spec("Power vs Passes");
  s.rows = 4;
  // Four even steps from 1 to 5 are 1, 2.33, 3.67 and 5. Unlike power these are rounded, which
  // turns 3.67 into 4.
  EXPECT_EQ(row_texts(s), (std::vector<std::string>{"1", "2", "4", "5"}));
  s.min_passes = 0;
  // A minimum of 0 is shown as it is and not raised to 1.
  EXPECT_EQ(row_texts(s).front(), "0");
  EXPECT_EQ(row_title_text(s), "Passes");
  EXPECT_EQ(*info_label_text(s), "Speed: 1000 mm/min");
  s.speed_label_precision = 2;
  s.speed_label_factor = 60.0;
  s.speed_unit_label = "mm/s";
  // The factor divides the speed: 1000 / 60 = 16.67 with two decimals.
  EXPECT_EQ(*info_label_text(s), "Speed: 16.67 mm/s");
}

TEST(GridLabels, OffsetRowsWithTwoDecimals) {
  const MaterialTestGridSpec s = spec("Speed vs Offset");
  // The sign is kept on negative offsets, and the middle row reads 0.00 without one.
  EXPECT_EQ(row_texts(s), (std::vector<std::string>{"-0.50", "-0.25", "0.00", "0.25", "0.50"}));
  EXPECT_EQ(column_title_text(s), "Speed (mm/min)");
  EXPECT_EQ(row_title_text(s), "Offset (mm)");
}

TEST(GridLabels, SpeedFactorAndPrecision) {
  MaterialTestGridSpec s = spec("Power vs Speed");
  s.speed_label_factor = 60.0;
  s.speed_label_precision = 1;
  // 100 / 60 is 1.667, which gives 1.7 with one decimal and 2 with none.
  EXPECT_EQ(row_label_text(s, 100.0), "1.7");
  s.speed_label_precision = 0;
  EXPECT_EQ(row_label_text(s, 100.0), "2");
  // Not recognised: plain rounded speeds, but the titles of "Power vs Speed".
  s.grid_mode = "power vs speed";
  s.speed_label_precision = 1;
  // Mode names are case sensitive. For an unknown one the factor of 60 and the precision of 1 are
  // both ignored, so 100 stays 100.
  EXPECT_EQ(row_label_text(s, 100.0), "100");
  EXPECT_EQ(row_title_text(s), "Speed (mm/min)");
}

TEST(GridLabels, SpeedColumnsAndPowerInfo) {
  MaterialTestGridSpec s = spec("Speed vs Passes");
  s.speed_label_factor = 60.0;
  s.speed_label_precision = 1;
  EXPECT_EQ(column_texts(s).front(), "1.7");
  EXPECT_EQ(*info_label_text(s), "Power: 50%");
  s.fixed_power = 12.5;
  // The fixed power keeps its fraction here, although the default above prints as 50 with no
  // decimals.
  EXPECT_EQ(*info_label_text(s), "Power: 12.5%");
}

namespace {
// Records each message as its own string, since a string_view does not own its text, and lets the
// test switch cancelling on and off between calls.
struct Progress final : tolvik::ops::Callbacks {
  std::vector<std::string> messages;
  bool cancel = false;
  void report_progress(double, std::string_view m) override { messages.emplace_back(m); }
  bool is_cancelled() override { return cancel; }
};
}  // namespace

TEST(GridAssembler, Frame) {
  MaterialTestGridSpec s = spec("Power vs Speed");
  // Without labels the result does not depend on the installed fonts.
  s.include_labels = false;
  tolvik::ops::assembly::Tracelet t;
  Progress cb;
  tolvik::ops::State state;
  tolvik::ops::assembly::AssembleCtx ctx;
  // The context holds plain pointers to these locals, so they must outlive each call to assemble.
  ctx.tracelet = &t;
  ctx.callbacks = &cb;
  ctx.state = &state;
  auto poses = std::get<tolvik::ops::assembly::Poses>(s.assemble(ctx));
  EXPECT_EQ(cb.messages, (std::vector<std::string>{"material_test_grid: assemble", "material_test_grid: done"}));
  EXPECT_EQ(poses.first.pos.x, 15.0);
  // 58 is the size of 73 less the 15 seen at the first pose.
  EXPECT_EQ(poses.second.pos.y, 58.0);
  EXPECT_TRUE(s.is_scalable());
  // A second face appends a whole grid of its own; the step counter goes on.
  const std::size_t one = t.ops.size();
  s.assemble(ctx);
  EXPECT_EQ(t.ops.size(), 2 * one);
  EXPECT_EQ(t.step, 2u * 5050u);
  cb.cancel = true;
  // On cancelling, assemble returns a string in place of the poses and adds no operations, so the
  // count stays at two grids.
  EXPECT_EQ(std::get<std::string>(s.assemble(ctx)), "cancelled");
  EXPECT_EQ(t.ops.size(), 2 * one);
  cb.cancel = false;
  // A spacing of zero would need endless fill lines. The limit has to stop it before anything is
  // appended.
  s.line_interval_mm = 0.0;
  EXPECT_EQ(std::get<std::string>(s.assemble(ctx)), "fill lines per cell exceeds the limit of 1000000");
  EXPECT_EQ(t.ops.size(), 2 * one);
}
