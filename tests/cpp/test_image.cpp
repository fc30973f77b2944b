// Core image operations that no Python function reaches: the power rows used by
// the raster constructors and encoders, the line blender, component labels and
// the sRGB tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "image/preprocess.hpp"
#include "image/scan.hpp"
#include "image/srgb.hpp"
#include "image/wu_line.hpp"
#include "lib/error.hpp"

using namespace tolvik::image;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::uint8_t power_of(std::uint8_t gray, std::uint8_t alpha, double min, double max, double step,
                      std::uint64_t levels) {
  const Bytes g{gray}, a{alpha};
  const std::vector<scan::Pixel> line{{0, 0}};
  return scan::compute_power_values(g, a, 1, 1, line, min, max, step, levels)[0];
}

// Xiaolin Wu's line written out step by step with one `plot` per pixel: the
// drawer's inner spans must blend exactly these pixels with these coverages.
void reference_line(Bytes& px, std::size_t w, std::size_t h, const wu_line::Colour& c, double x0, double y0,
                    double x1, double y1) {
  const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
  if (steep) std::swap(x0, y0), std::swap(x1, y1);
  if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
  auto put = [&](double a, double b, double cov) {
    steep ? wu_line::plot(px, w, h, c, b, a, cov) : wu_line::plot(px, w, h, c, a, b, cov);
  };
  auto frac = [](double v) { return v - std::floor(v); };
  const double g = (y1 - y0) / (x1 - x0);
  const double xe = std::floor(x0 + 0.5), ye = y0 + g * (xe - x0), gap = 1.0 - frac(x0 + 0.5);
  put(xe, std::floor(ye), (1.0 - frac(ye)) * gap);
  put(xe, std::floor(ye) + 1.0, frac(ye) * gap);
  const double xe2 = std::floor(x1 + 0.5), ye2 = y1 + g * (xe2 - x1), gap2 = frac(x1 + 0.5);
  put(xe2, std::floor(ye2), (1.0 - frac(ye2)) * gap2);
  put(xe2, std::floor(ye2) + 1.0, frac(ye2) * gap2);
  double intery = ye + g;
  for (double x = xe + 1.0; x < xe2; x += 1.0, intery += g) {
    put(x, std::floor(intery), 1.0 - frac(intery));
    put(x, std::floor(intery) + 1.0, frac(intery));
  }
}

}  // namespace

TEST(ImagePower, ValuesAndLevels) {
  EXPECT_EQ(power_of(0, 255, 0.1, 0.9, 1.0, 256), 230);  // 229.5 rounds away from zero
  EXPECT_EQ(power_of(255, 255, 0.1, 0.9, 1.0, 256), 26);
  EXPECT_EQ(power_of(0, 0, 0.1, 0.9, 1.0, 256), 0);
  EXPECT_EQ(power_of(0, 255, 0.1, 0.9, 2.0, 256), 255);
  // p = 127 and 128 with two levels, and 0 or 1 levels meaning two.
  for (std::uint64_t levels : {0, 1, 2}) {
    EXPECT_EQ(power_of(128, 255, 0.0, 1.0, 1.0, levels), 0);    // p = 127
    EXPECT_EQ(power_of(127, 255, 0.0, 1.0, 1.0, levels), 255);  // p = 128
  }
  Bytes gray{255, 191, 128, 64, 0}, alpha(5, 255);
  std::vector<scan::Pixel> row{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {-1, 0}};
  EXPECT_EQ(scan::compute_power_values(gray, alpha, 1, 5, row, 0.0, 1.0, 1.0, 5), (Bytes{0, 64, 128, 191, 255, 0, 0}));
  EXPECT_EQ(scan::compute_power_values(gray, alpha, 1, 5, row, 0.0, 1.0, 1.0, 3), (Bytes{0, 128, 128, 128, 255, 0, 0}));
  EXPECT_EQ(scan::sample_mask_along_line(gray, 1, 5, row), (Bytes{255, 191, 128, 64, 0, 0, 0}));
  EXPECT_THROW(scan::compute_power_values(gray, alpha, 2, 5, row, 0.0, 1.0, 1.0, 5), tolvik::lib::ValueError);
  EXPECT_THROW(scan::sample_mask_along_line(gray, 2, 5, row), tolvik::lib::ValueError);
}

TEST(ImagePower, DotWidthTrim) {
  Bytes row{0, 9, 9, 9, 9, 9, 0, 7, 7, 7, 7};
  scan::apply_dot_width_trim(row, 2);
  EXPECT_EQ(row, (Bytes{0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}));
  Bytes same{1, 2, 0, 3};
  scan::apply_dot_width_trim(same, 0);
  EXPECT_EQ(same, (Bytes{1, 2, 0, 3}));
}

TEST(ImagePower, OverlaySegments) {
  std::vector<float> pos, attr;
  const Bytes row{255, 255, 128, 0, 255};
  EXPECT_EQ(scan::extract_overlay_segments({0, 0, 0}, {5, 0, 0}, row, 3, pos, attr), 6u);
  EXPECT_EQ(pos, (std::vector<float>{0, 0, 0, 2, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0}));
  const float f = 128.0f / 255.0f;
  EXPECT_EQ(attr, (std::vector<float>{1, 3, 0, 1, 1, 3, 0, 1, f, 3, 0, 1, f, 3, 0, 1, 1, 3, 0, 1, 1, 3, 0, 1}));
  EXPECT_EQ(scan::extract_overlay_segments({0, 0, 0}, {5, 0, 0}, Bytes{}, 3, pos, attr), 0u);
  EXPECT_EQ(pos.size(), 18u);
}

TEST(ImageWuLine, PlotAndHorizontalLine) {
  const wu_line::Colour black{0, 0, 0, 255};
  Bytes px(2 * 4, 255);
  wu_line::plot(px, 2, 1, black, 0.7, 0.2, 0.5);
  EXPECT_EQ(px, (Bytes{127, 127, 127, 255, 255, 255, 255, 255}));
  wu_line::plot(px, 2, 1, black, 2.0, 0.0, 1.0);  // outside the image
  wu_line::plot(px, 3, 1, black, 2.0, 0.0, 1.0);  // beyond the buffer
  wu_line::plot(px, 2, 1, black, 1.0, 0.0, 0.0);  // no coverage
  EXPECT_EQ(px, (Bytes{127, 127, 127, 255, 255, 255, 255, 255}));

  // Colour bytes are blended independently: coverage c of black leaves trunc(255 (1 - c)).
  Bytes img(8 * 8 * 4, 255);
  wu_line::draw_line_aa(img, 8, 8, black, 1.0, 3.5, 5.2, 3.5);
  for (int y : {3, 4}) {
    std::vector<int> got;
    for (int x = 0; x < 8; ++x) got.push_back(img[(y * 8 + x) * 4]);
    EXPECT_EQ(got, (std::vector<int>{255, 191, 127, 127, 127, 165, 255, 255}));
  }
}

TEST(ImageWuLine, SpansBlendAsPlotDoes) {
  // Steep and shallow lines in both directions, over a non-square image, many
  // leaving it across the minor axis or past the far end; over a half-grey
  // background so every blend shows, in a half-transparent colour.
  const std::size_t w = 37, h = 23;
  const wu_line::Colour colour{10, 200, 90, 128};
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> v(-12.0, 60.0);
  int drawn = 0;
  while (drawn < 400) {
    const double x0 = v(rng), y0 = v(rng), x1 = v(rng), y1 = v(rng);
    // The drawer steps over the columns before the image at once, where the
    // reference adds the gradient one column at a time: start on the image.
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    if ((steep ? std::min(y0, y1) : std::min(x0, x1)) < -0.4) continue;
    ++drawn;
    Bytes got(w * h * 4, 127), want(w * h * 4, 127);
    wu_line::draw_line_aa(got, w, h, colour, x0, y0, x1, y1);
    reference_line(want, w, h, colour, x0, y0, x1, y1);
    ASSERT_EQ(got, want) << x0 << " " << y0 << " " << x1 << " " << y1;
  }
}

TEST(ImageComponents, LabelsInRasterOrder) {
  const Bytes two{1, 0, 1};
  auto c = preprocess::connected_components_8(two, 3, 1);
  EXPECT_EQ(c.labels, (std::vector<std::uint32_t>{1, 0, 2}));
  // The right arm gets its own provisional label before the row that joins it;
  // the speck after the join is numbered next.
  const Bytes u{0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0};
  c = preprocess::connected_components_8(u, 4, 4);
  EXPECT_EQ(c.labels, (std::vector<std::uint32_t>{0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(c.areas, (std::vector<std::uint32_t>{6, 1}));
  EXPECT_THROW(preprocess::connected_components_8(u, 4, 2), tolvik::lib::ValueError);
}

TEST(ImageSrgb, TablesAndDitheredEncode) {
  const std::uint8_t* enc = srgb::linear_to_srgb_table();
  EXPECT_EQ(enc[16384], 188);
  EXPECT_EQ(enc[1024], 49);
  EXPECT_EQ(enc[102], 10);
  EXPECT_EQ(enc[103], 10);
  EXPECT_EQ(enc[32767], 255);
  EXPECT_EQ(enc[32768], 255);
  const std::vector<float> in{0.0f, 1.0f, 0.5f, 2.0f, -1.0f};
  const std::vector<float> noise{-0.5f, 0.5f, 0.0f, 0.4f};
  std::vector<std::uint8_t> out(5, 7);
  srgb::linear_to_srgb_dithered(in, out, noise);
  EXPECT_EQ(out, (Bytes{0, 255, 188, 255, 7}));  // only the shortest length converts
}
