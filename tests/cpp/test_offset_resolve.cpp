// Offsets resolved without Clipper2's closing union against InflatePaths,
// which resolves the same raw offset with that union.
#include <gtest/gtest.h>

#include <clipper2/clipper.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "geo/shape/polygon_offset_resolve.hpp"

namespace {

namespace clipper = Clipper2Lib;
using tolvik::geo::shape::polygon::offset_without_union;

constexpr double kScale = 1e7;

// A ring of n vertices on a circle, every other one pulled in by `depth`:
// deep narrow teeth, as a zigzag outline has.
clipper::Path64 zigzag(int n, double radius, double depth) {
  clipper::Path64 ring;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * clipper::PI * i / n;
    const double r = i % 2 == 0 ? radius : radius - depth;
    ring.emplace_back(std::round(r * std::cos(t) * kScale), std::round(r * std::sin(t) * kScale));
  }
  return ring;
}

// The zigzag cut open by a slot 1.8 mm wide down to a smooth inner circle:
// grown by 1 the slot closes and leaves a hole.
clipper::Path64 toothed_c() {
  clipper::Path64 ring;
  const double half = 0.0018, outer = 500.0, inner = 470.0;
  const int teeth = 2000, back = 400;
  for (int i = 0; i <= teeth; ++i) {
    const double t = half + (2 * clipper::PI - 2 * half) * i / teeth;
    const double r = i % 2 == 0 ? outer : outer - 20.0;
    ring.emplace_back(std::round(r * std::cos(t) * kScale), std::round(r * std::sin(t) * kScale));
  }
  for (int i = back; i >= 0; --i) {
    const double t = half + (2 * clipper::PI - 2 * half) * i / back;
    ring.emplace_back(std::round(inner * std::cos(t) * kScale), std::round(inner * std::sin(t) * kScale));
  }
  return ring;
}

clipper::Paths64 inflate(const clipper::Path64& ring, double delta, clipper::JoinType join) {
  return clipper::InflatePaths(clipper::Paths64{ring}, delta, join, clipper::EndType::Polygon, 2.0, 0.0);
}

void expect_same_region(const clipper::Paths64& ours, const clipper::Paths64& theirs) {
  ASSERT_EQ(ours.size(), theirs.size());
  double perimeter = 0.0;
  for (const clipper::Path64& r : theirs)
    for (std::size_t i = 0; i < r.size(); ++i)
      perimeter += std::hypot(static_cast<double>(r[(i + 1) % r.size()].x - r[i].x),
                              static_cast<double>(r[(i + 1) % r.size()].y - r[i].y));
  // The same rings, their crossings at most a grid unit apart.
  EXPECT_NEAR(clipper::Area(ours), clipper::Area(theirs), perimeter);
  auto sizes = [](const clipper::Paths64& g) {
    std::vector<std::size_t> s;
    for (const clipper::Path64& r : g) s.push_back(r.size());
    std::sort(s.begin(), s.end());
    return s;
  };
  EXPECT_EQ(sizes(ours), sizes(theirs));
  // Each ring runs as Clipper2's: outer rings the input's way round, holes
  // the other.
  auto turns = [](const clipper::Paths64& g) {
    std::vector<bool> s;
    for (const clipper::Path64& r : g) s.push_back(clipper::Area(r) > 0.0);
    std::sort(s.begin(), s.end());
    return s;
  };
  EXPECT_EQ(turns(ours), turns(theirs));
  // Difference both ways holds no more than slivers along the crossings.
  const clipper::Paths64 a = clipper::Difference(ours, theirs, clipper::FillRule::NonZero);
  const clipper::Paths64 b = clipper::Difference(theirs, ours, clipper::FillRule::NonZero);
  EXPECT_LE(std::fabs(clipper::Area(a)) + std::fabs(clipper::Area(b)), perimeter);
}

struct Case {
  const char* name;
  bool clockwise;
  double offset;
  clipper::JoinType join;
};

class ResolvedZigzag : public ::testing::TestWithParam<Case> {};

TEST_P(ResolvedZigzag, GivesInflatePathsRegion) {
  const Case& c = GetParam();
  clipper::Path64 ring = zigzag(2000, 500.0, 20.0);
  if (c.clockwise) std::reverse(ring.begin(), ring.end());
  const std::optional<clipper::Paths64> ours = offset_without_union(ring, c.offset * kScale, c.join, 2.0, 0.0);
  ASSERT_TRUE(ours.has_value());
  const clipper::Paths64 theirs = inflate(ring, c.offset * kScale, c.join);
  expect_same_region(*ours, theirs);
  // Clipper2's crossing points and ring start too.
  EXPECT_EQ(*ours, theirs);
}

INSTANTIATE_TEST_SUITE_P(OffsetResolve, ResolvedZigzag,
                         ::testing::Values(Case{"shrunk", false, -1.0, clipper::JoinType::Round},
                                           Case{"grown", false, 2.0, clipper::JoinType::Round},
                                           Case{"clockwise_shrunk", true, -1.0, clipper::JoinType::Round},
                                           Case{"clockwise_grown", true, 2.0, clipper::JoinType::Round},
                                           Case{"deep_shrink", false, -3.0, clipper::JoinType::Round}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(OffsetResolve, GrowthThatClosesASlotLeavesAHole) {
  for (const bool clockwise : {false, true}) {
    clipper::Path64 ring = toothed_c();
    if (clockwise) std::reverse(ring.begin(), ring.end());
    const std::optional<clipper::Paths64> ours = offset_without_union(ring, 1.0 * kScale, clipper::JoinType::Round, 2.0, 0.0);
    ASSERT_TRUE(ours.has_value());
    const clipper::Paths64 theirs = inflate(ring, 1.0 * kScale, clipper::JoinType::Round);
    ASSERT_EQ(theirs.size(), 2u);
    expect_same_region(*ours, theirs);
  }
}

TEST(OffsetResolve, LeavesToTheUnionWhatWouldNotPay) {
  // Few raw vertices (mitred corners), and edges far shorter than the offset
  // (whose raw offset crosses itself at every edge).
  EXPECT_FALSE(offset_without_union(zigzag(2000, 500.0, 20.0), -1.0 * kScale, clipper::JoinType::Miter, 2.0, 0.0));
  EXPECT_FALSE(offset_without_union(zigzag(20000, 50.0, 0.02), -3.0 * kScale, clipper::JoinType::Round, 2.0, 0.0));
}

// Two zigzags sharing one tooth tip, run through as one ring, and a zigzag
// with a spike that doubles back across it: where the raw offset touches or
// runs along itself the union answers; wherever an answer comes, it is the
// union's region.
TEST(OffsetResolve, OnAwkwardRingsAnswersOnlyWithTheUnionsRegion) {
  const clipper::Path64 a = zigzag(2000, 500.0, 20.0);
  clipper::Path64 eight;
  for (const clipper::Point64& p : a) eight.emplace_back(p.x - a[0].x, p.y);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const clipper::Point64& p = a[(i + 1000) % a.size()];
    eight.emplace_back(p.x - a[1000].x, p.y);
  }
  clipper::Path64 spiked = a;
  spiked.insert(spiked.begin() + 1000, a[0]);
  for (const clipper::Path64& ring : {eight, spiked})
    for (const double offset : {-1.0, 1.0, 2.0}) {
      const std::optional<clipper::Paths64> ours =
          offset_without_union(ring, offset * kScale, clipper::JoinType::Round, 2.0, 0.0);
      if (ours) expect_same_region(*ours, inflate(ring, offset * kScale, clipper::JoinType::Round));
    }
}

}  // namespace
