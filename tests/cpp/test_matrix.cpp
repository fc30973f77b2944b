/*
 * Checks the corner cases of the 2D matrix: inverting a singular one, widening it to 4x4, and
 * composing from extreme or neutral values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "geo/matrix.hpp"
#include "lib/error.hpp"

using tolvik::geo::Matrix;

TEST(Matrix, UncheckedInverseOfSingularGivesNonFinite) {
  Matrix inv = Matrix::scaling(0.0, 1.0).invert();
  // The determinant is 0, so 1 / 0 gives infinity and 0 / 0 gives NaN.
  EXPECT_TRUE(std::isinf(inv.e[0]));
  EXPECT_TRUE(std::isnan(inv.e[1]));
  EXPECT_THROW(Matrix::scaling(0.0, 1.0).invert_checked(), tolvik::lib::ValueError);
}

TEST(Matrix, FourByFourFormIsColumnMajorWithZPassedThrough) {
  Matrix m = Matrix::from_compose(3.0, 4.0, 30.0, 2.0, 1.0, 0.0);
  auto a = m.to_4x4();
  const double expected[16] = {m.e[0], m.e[1], 0, 0, m.e[3], m.e[4], 0, 0, 0, 0, 1, 0, 3.0, 4.0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], expected[i]) << i;
}

TEST(Matrix, EdgeValues) {
  Matrix r = Matrix::rotation(37.0);
  EXPECT_EQ(tolvik::geo::wrap_center(r, std::nullopt).e, r.e);
  EXPECT_EQ(Matrix::from_compose(0, 0, 0, 1, 1, 0).e, Matrix::identity().e);
  // In floating point the tangent of 90 degrees is huge but finite.
  EXPECT_TRUE(std::isfinite(Matrix::from_compose(0, 0, 0, 1, 1, 90).e[3]));
  EXPECT_THROW(r.get(3, 3), std::out_of_range);
}
