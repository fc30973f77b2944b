#include <gtest/gtest.h>

#include <clipper2/clipper.h>

// The Clipper2 build is usable from the core: two overlapping squares union to one.
TEST(Clipper2, UnionOfTwoSquares) {
  Clipper2Lib::Paths64 a{Clipper2Lib::MakePath({0, 0, 10, 0, 10, 10, 0, 10})};
  Clipper2Lib::Paths64 b{Clipper2Lib::MakePath({5, 5, 15, 5, 15, 15, 5, 15})};
  Clipper2Lib::Paths64 u = Clipper2Lib::Union(a, b, Clipper2Lib::FillRule::NonZero);
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(Clipper2Lib::Area(u[0]), 175.0);
}
