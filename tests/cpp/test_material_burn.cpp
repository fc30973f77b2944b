// Burn fluence maps, the power texture under them, and the fold's guards
// against rasters that cannot be sampled: core behaviour without a Python face.
#include <gtest/gtest.h>

#include <cstdint>
#include <variant>
#include <vector>

#include "ops/container/ops.hpp"
#include "ops/convert/texture.hpp"
#include "ops/material/burn.hpp"
#include "ops/material/fold.hpp"

using namespace tolvik;
using compressed_array::CompressedArray;
using ops::container::Ops;
using ops::material::burn::BurnParams;

namespace {

// At full power this beam gives a fluence of 100, which makes the expected values below easy to
// read: power 0.5 gives 50.
const BurnParams kBeam{{0.1, 0.1}, 1064.0, 10.0, 100.0};

// Unpacks the map into one flat vector, row after row, so pixel (x, y) is at y * width + x.
// std::get throws if the data does not unpack to floats, which fails the test.
std::vector<float> pixels(const ops::material::burn::BurnMap& m) {
  return std::get<std::vector<float>>(CompressedArray::decompress_to_vec_f32(m.fluence));
}

const geo::Polygon kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

}  // namespace

TEST(Texture, HorizontalLines) {
  Ops ops;
  ops.move_to(0, 0);
  // Four bytes over a length of 4 give each byte one unit of x, which is one pixel at a scale of
  // 1.
  ops.scan_to(4, 0, 0, {10, 20, 30, 40});
  EXPECT_TRUE(ops::convert::to_texture(ops, 0, 2, 0, {1, 1}, {0, 0}).empty());
  // Rows count downwards while y counts upwards. With the origin at y = 0 the line falls just
  // below the last row and nothing is drawn; an origin of y = -1 lifts it into row 1, the bottom
  // one.
  EXPECT_EQ(ops::convert::to_texture(ops, 4, 2, 0, {1, 1}, {0, 0}), std::vector<std::uint8_t>(8, 0));
  EXPECT_EQ(ops::convert::to_texture(ops, 4, 2, 0, {1, 1}, {0, -1}),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 10, 20, 30, 40}));
  // Doubling the x scale makes each byte cover two pixels. The first eight entries are the empty
  // upper row and are left out of the comparison.
  const auto wide = ops::convert::to_texture(ops, 8, 2, 0, {2, 1}, {0, -1});
  EXPECT_EQ(std::vector<std::uint8_t>(wide.begin() + 8, wide.end()),
            (std::vector<std::uint8_t>{10, 10, 20, 20, 30, 30, 40, 40}));
  // Radius 1 also writes the row above, clamped to the texture.
  EXPECT_EQ(ops::convert::to_texture(ops, 4, 2, 1, {1, 1}, {0, -1})[0], 20);
}

TEST(Texture, VerticalAndHugeScaleStayInside) {
  Ops ops;
  ops.move_to(0.5, 0);
  ops.scan_to(0.5, 4, 0, {50, 60, 70, 80});
  const auto t = ops::convert::to_texture(ops, 2, 4, 0, {1, 1}, {0, 0});
  // The line runs through the centres of column 0, each byte in its own row (bottom up).
  for (int row = 0; row < 4; ++row) EXPECT_EQ(t[row * 2], 80 - 10 * row) << row;
  // A scale that makes each byte span billions of pixels ends quickly.
  Ops diag;
  diag.move_to(0, 0);
  diag.scan_to(1, 1, 0, std::vector<std::uint8_t>(1000, 255));
  // 1000 bytes over a length scaled by 1e12 are about 1e9 pixels each, so the work has to be
  // limited to the 16 by 16 texture.
  const auto big = ops::convert::to_texture(diag, 16, 16, 0, {1e12, 1e12}, {0, 0});
  EXPECT_EQ(big.size(), 256u);
}

TEST(Burn, FluenceOfTheBeam) {
  EXPECT_EQ(static_cast<float>(ops::material::burn::fluence(kBeam, 0.5)), 50.0f);
  // A zero spot width here, and a zero last value in the next line, give a fluence of 0 instead of
  // a division by zero.
  EXPECT_EQ(ops::material::burn::fluence(BurnParams{{0, 0.1}, 0, 10, 100}, 1), 0.0);
  EXPECT_EQ(ops::material::burn::fluence(BurnParams{{0.1, 0.1}, 0, 10, 0}, 1), 0.0);
}

TEST(Burn, OutlineSquare) {
  auto m = ops::material::burn::outline_fluence_map({kSquare}, 1, kBeam, 20.0, 0.5);
  ASSERT_TRUE(m);
  // 10 units at 20 pixels each give 200 pixels per side.
  EXPECT_EQ(m->size_px, (std::pair<std::uint64_t, std::uint64_t>{200, 200}));
  EXPECT_EQ(m->px_per_mm, (std::pair<double, double>{20.0, 20.0}));
  const auto v = pixels(*m);
  EXPECT_EQ(v[0], 50.0f);
  // The edge at x = 10 maps to column 200, one past the last column, so column 199 is lit as its
  // neighbour. The index is row 100 times 200 plus 199.
  EXPECT_EQ(v[100 * 200 + 199], 50.0f);  // the inner neighbour of the x = 10 edge
  EXPECT_EQ(v[100 * 200 + 100], 0.0f);
  const auto full = pixels(*ops::material::burn::outline_fluence_map({kSquare}, 1, kBeam, 20.0, 2.0));
  EXPECT_EQ(full[0], 100.0f);  // power is capped at 1

  // No map is returned when there is nothing to burn: no power, no polygons, outlines without any
  // extent, or a beam with no width. A second argument of -1 is refused too, while 0 is accepted
  // further down.
  for (double power : {0.0, -1.0}) EXPECT_FALSE(ops::material::burn::outline_fluence_map({kSquare}, 1, kBeam, 20, power));
  EXPECT_FALSE(ops::material::burn::outline_fluence_map({}, 1, kBeam, 20, 1));
  EXPECT_FALSE(ops::material::burn::outline_fluence_map({kSquare}, -1, kBeam, 20, 1));
  EXPECT_FALSE(ops::material::burn::outline_fluence_map({{{1, 1}}, {{2, 2}, {2, 2}}}, 1, kBeam, 20, 1));
  EXPECT_FALSE(ops::material::burn::outline_fluence_map({kSquare}, 1, BurnParams{{0, 0.1}, 0, 10, 100}, 20, 1));

  // 1000 units at 20 would need 20000 pixels. The width is held at 4096, and the map reports the
  // scale it really used, 4096 / 1000 = 4.096.
  auto wide = ops::material::burn::outline_fluence_map({{{0, 0}, {1000, 0}, {1000, 1}}}, 0, kBeam, 20, 1);
  ASSERT_TRUE(wide);
  EXPECT_DOUBLE_EQ(wide->px_per_mm.first, 4.096);
  EXPECT_EQ(wide->size_px.first, 4096u);
}

TEST(Burn, ScanlineMap) {
  Ops ops;
  ops.move_to(0, 9.96);
  // At 10 pixels per unit, y = 9.96 falls in row 99 and y = 0.06 in row 0. The 100 bytes along x =
  // 0 to 10 give one byte per pixel.
  ops.scan_to(10, 9.96, 0, std::vector<std::uint8_t>(100, 128));
  ops.move_to(0, 0.06);
  ops.scan_to(10, 0.06, 0, std::vector<std::uint8_t>(100, 255));
  auto m = ops::material::burn::scanline_fluence_map(ops, kBeam, 10, 10, 10, 10);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size_px, (std::pair<std::uint64_t, std::uint64_t>{100, 100}));
  const auto v = pixels(*m);
  // The byte 128 stands for a power of 128 / 255, so the fluence is 100 * 128 / 255 = 50.196,
  // written here as the nearest float.
  EXPECT_EQ(v[99 * 100 + 5], 50.19607925415039f);  // high y lands in the last row
  EXPECT_EQ(v[5], 100.0f);
  EXPECT_EQ(v[50 * 100 + 5], 0.0f);

  EXPECT_FALSE(ops::material::burn::scanline_fluence_map(ops, kBeam, 0, 10, 10, 10));
  EXPECT_FALSE(ops::material::burn::scanline_fluence_map(Ops(), kBeam, 10, 10, 10, 10));
  EXPECT_FALSE(ops::material::burn::scanline_fluence_map(ops, BurnParams{{0.1, 0.1}, 0, 10, 0}, 10, 10, 10, 10));
}

TEST(Fold, ShortFluenceIsSkipped) {
  ops::material::RasterEffect r;
  // The shape is given as rows then columns, {2, 3}, whereas size_px below is width then height,
  // {3, 2}.
  r.fluence = CompressedArray::from_vec_f32_with_shape(std::vector<float>(5, 7.0f), {2, 3});
  r.px_per_mm = {1, 1};
  r.size_px = {3, 2};  // six pixels promised, five stored
  ops::material::spec::MaterialFoldSpec spec;
  spec.stock = ops::material::spec::PrismaticStock{{kSquare}, 1.0};
  spec.entries.push_back({"short", geo::Matrix{}, {r}});
  // std::get throws if the fold returned its other alternative, so this line also shows that a
  // short raster does not make the whole fold fail.
  auto state = std::get<ops::material::state::MaterialState>(ops::material::fold::fold_effects(spec));
  EXPECT_FALSE(state.surface_map);
  r.fluence = CompressedArray::from_vec_f32_with_shape(std::vector<float>(6, 7.0f), {2, 3});
  // The entry holds its own copy of r, so the corrected effect has to be put in again. With all
  // six values present the surface map appears, which shows that the missing value was the reason
  // it was absent before.
  spec.entries[0].effects = {r};
  state = std::get<ops::material::state::MaterialState>(ops::material::fold::fold_effects(spec));
  EXPECT_TRUE(state.surface_map);
}
