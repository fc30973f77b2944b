// Core behaviour of the workpiece model that the Python surface cannot reach:
// caches, the change counter, the sweep memo, face seeding, scoping and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "geo/shape/polygon.hpp"
#include "ops/part/cleared_area.hpp"
#include "ops/part/part.hpp"

namespace {

using tolvik::geo::Point;
using tolvik::geo::Polygon;
using tolvik::geo::Polygons;
using tolvik::ops::part::cleared_area::ClearedArea;
using tolvik::ops::part::image_source::WholeImageSource;
using tolvik::ops::part::part::compare_face_ids;
using tolvik::ops::part::part::FaceState;
using tolvik::ops::part::part::Part;
using tolvik::ops::part::stock_region::StockRegion;
namespace polygon = tolvik::geo::shape::polygon;

Polygon square(double x, double y, double s) { return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}; }

TEST(ClearedArea, SetFragmentsKeepsShortRingsAndCountsTwice) {
  ClearedArea a = ClearedArea::with_fragments({{}, {{1, 1}}, {{1, 1}, {2, 2}}});
  EXPECT_TRUE(a.fragments.empty());
  a.set_fragments({{}, {{1, 1}}, {{1, 1}, {2, 2}}});
  EXPECT_EQ(a.fragments.size(), 3u);
  EXPECT_EQ(a.generation.load(), 2u);
  EXPECT_EQ(a.grid.query({-1, -1, 1, 1}).size(), 3u);  // the empty ring sits at (0, 0)
  a.frontier(StockRegion{}, 0.1);                      // fills the union cache
  ASSERT_TRUE(a.union_cache.value.united.has_value());
  a.clear_sweep_cache();
  EXPECT_EQ(a.generation.load(), 3u);
  EXPECT_TRUE(a.union_cache.value.united.has_value());
  a.set_fragments({square(0, 0, 1)});
  EXPECT_FALSE(a.union_cache.value.united.has_value());
}

TEST(ClearedArea, CloneKeepsStateButNoCaches) {
  ClearedArea a = ClearedArea::with_fragments({square(0, 0, 10)});
  a.cut({square(20, 0, 5)});
  a.begin_batch();
  a.expand_batched({0, 0}, {1, 0}, 1.0);
  a.set_envelope_cache({square(50, 50, 1)});
  const StockRegion region{square(0, 0, 100), {}};
  a.actionable_remaining(region, 1.0);
  ClearedArea b(a);
  EXPECT_EQ(b.fragments, a.fragments);
  EXPECT_EQ(b.generation.load(), a.generation.load());
  EXPECT_TRUE(b.batch_active);
  EXPECT_EQ(b.batch_points.size(), 2u);
  EXPECT_FALSE(b.union_cache.value.united || b.envelope_cache.value || b.actionable_cache.value);
  EXPECT_EQ(a.envelope(region, 50.0), (Polygons{square(50, 50, 1)}));  // stored: any region and radius
  EXPECT_NEAR(polygon::get_polygon_area(b.envelope(region, 1.0)[0]), 98.0 * 98.0, 1e-6);
  EXPECT_NEAR(a.actionable_remaining(region, 7.0), 1.0, 1e-9);  // inside the stored envelope
}

TEST(ClearedArea, SweepMemoMatchesRadiusWithinTolerance) {
  ClearedArea a = ClearedArea::with_fragments({square(-1, -1, 1)});
  const auto first = a.cut_area_split({0, 0}, {1, 0}, 1.0);
  const auto& slots = a.sweep_cache.value.slots;
  EXPECT_EQ(std::count_if(slots.begin(), slots.end(), [](auto& s) { return s.valid; }), 1);
  EXPECT_EQ(a.cut_area_split({0, 0}, {1, 0}, 1.0 + 1e-13), first);
  EXPECT_EQ(std::count_if(slots.begin(), slots.end(), [](auto& s) { return s.valid; }), 1);
  a.cut_area_split({0, 0}, {1, 0}, 1.0 + 1e-11);
  EXPECT_EQ(std::count_if(slots.begin(), slots.end(), [](auto& s) { return s.valid; }), 2);
}

TEST(ClearedArea, SweepMemoReplacesLeastRecentlyUsed) {
  ClearedArea a;
  for (int i = 0; i < 8; ++i) a.cut_area_split({0, 0}, {1.0 + i, 0}, 1.0);
  a.cut_area_split({0, 0}, {1.0, 0}, 1.0);  // slot 0 becomes the most recent
  a.cut_area_split({0, 0}, {50.0, 0}, 1.0);
  const auto& slots = a.sweep_cache.value.slots;
  EXPECT_EQ(slots[0].c2.x, 1.0);
  EXPECT_EQ(slots[1].c2.x, 50.0);
}

TEST(ClearedArea, CutFastWithNothingNewChangesNothing) {
  ClearedArea a = ClearedArea::with_fragments({square(0, 0, 10)});
  const auto g = a.generation.load();
  EXPECT_TRUE(a.cut_fast({square(2, 2, 2)}).empty());
  EXPECT_EQ(a.generation.load(), g);
  a.union_swept({{{0, 0}, {1, 1}}});
  a.apply_local_merge({{{0, 0}, {1, 1}}});
  a.cut({});
  EXPECT_EQ(a.generation.load(), g);
}

TEST(ClearedArea, CutFastNearFragmentMergesLocally) {
  ClearedArea a = ClearedArea::with_fragments({square(0, 0, 2)});
  const auto g = a.generation.load();
  a.cut_fast({square(5, 0, 2)});  // shares cell (0, 0): local merge, counted twice
  EXPECT_EQ(a.generation.load(), g + 2);
  ClearedArea far = ClearedArea::with_fragments({square(0, 0, 2)});
  far.cut_fast({square(50, 50, 2)});
  EXPECT_EQ(far.generation.load(), g + 1);
}

TEST(ClearedArea, ConsolidationMakesUnionCacheEqualFragments) {
  ClearedArea a;
  for (int i = 0; i < 12; ++i) a.cut_fast({polygon::get_circle_polygon({i * 30.0, 0.0}, 1.0, 64)});
  EXPECT_EQ(a.fragments.size(), 12u);
  ASSERT_TRUE(a.union_cache.value.united);
  EXPECT_TRUE(a.union_cache.value.pending.empty());
  EXPECT_EQ(*a.union_cache.value.united, a.fragments);
}

TEST(ClearedArea, BatchUsesFirstAcceptedRadius) {
  ClearedArea a;
  a.begin_batch();
  a.expand_batched({0, 0}, {1, 0}, 0.0);
  EXPECT_TRUE(a.batch_points.empty());
  a.expand_batched({0, 0}, {1, 0}, 2.0);
  a.expand_batched({5, 5}, {2, 0}, 7.0);
  EXPECT_EQ(a.batch_radius, 2.0);
  EXPECT_EQ(a.batch_points.size(), 3u);
}

TEST(FaceState, SeedCircle) {
  FaceState f = FaceState::new_face(std::nullopt);
  f.seed_circle(3, 4, 8, 0.5);
  ASSERT_EQ(f.cleared.fragments.size(), 1u);
  EXPECT_EQ(f.cleared.fragments[0].size(), 32u);
  EXPECT_NEAR(std::hypot(f.cleared.fragments[0][0].x - 3, f.cleared.fragments[0][0].y - 4), 2.0, 1e-12);
  const Polygon first = f.cleared.fragments[0];
  f.seed_circle(0, 0, 1, 0.5);  // already seeded
  EXPECT_EQ(f.cleared.fragments[0], first);
  FaceState g = FaceState::new_face(std::nullopt);
  g.seed_circle(0, 0, 0, 0.5);
  EXPECT_TRUE(g.cleared.fragments.empty());
  g.seed_circle(0, 0, 1, 0.5);
  EXPECT_NEAR(std::hypot(g.cleared.fragments[0][0].x, g.cleared.fragments[0][0].y), 0.5, 1e-12);
}

TEST(FaceState, ScopedToKeepsWhatLiesInTheRegion) {
  FaceState f;
  f.stock_region = {square(0, 0, 100), {square(10, 10, 5), square(60, 60, 5)}};
  f.cleared = ClearedArea::with_fragments({square(12, 30, 2), square(70, 70, 2)});
  const FaceState s = f.scoped_to(square(0, 0, 50));
  EXPECT_EQ(s.stock_region.boundary, square(0, 0, 50));
  EXPECT_EQ(s.stock_region.islands, (Polygons{square(10, 10, 5)}));
  EXPECT_EQ(s.cleared.fragments, (Polygons{square(12, 30, 2)}));
  EXPECT_FALSE(s.geometry);
  const FaceState none = f.scoped_to(square(200, 200, 5));
  EXPECT_TRUE(none.stock_region.islands.empty() && none.cleared.fragments.empty());
}

TEST(Part, CopyCarriesNoImageSource) {
  Part p = Part::from_polygons_initial(square(0, 0, 10), {}, {square(0, 0, 2)}, {10, 10});
  p.image_source = std::make_unique<WholeImageSource>(std::vector<std::uint8_t>(4, 7), 2, 2);
  p.pixels_per_mm = std::pair{2.0, 3.0};
  const Part q(p);
  EXPECT_FALSE(q.image_source);
  EXPECT_TRUE(p.image_source);
  EXPECT_EQ(q.faces.at("").cleared.fragments, p.faces.at("").cleared.fragments);
  EXPECT_EQ(q.pixels_per_mm, p.pixels_per_mm);
}

TEST(Part, FaceMutAddsEmptyFaces) {
  Part p = Part::new_part(std::nullopt, {0, 0});
  p.face_mut("7").seed_circle(0, 0, 4, 0);
  EXPECT_EQ(p.face_ids_ordered(), (std::vector<std::string>{"", "7"}));
  EXPECT_EQ(p.faces.at("7").cleared.fragments.size(), 1u);
}

TEST(Part, CompareFaceIds) {
  EXPECT_EQ(compare_face_ids("7", "+7"), std::strong_ordering::equal);
  EXPECT_EQ(compare_face_ids("18446744073709551615", "a"), std::strong_ordering::less);
  EXPECT_EQ(compare_face_ids("18446744073709551616", "2"), std::strong_ordering::greater);
  EXPECT_EQ(compare_face_ids("+", "1"), std::strong_ordering::greater);
  EXPECT_EQ(compare_face_ids("ab", "abc"), std::strong_ordering::less);
}

TEST(WholeImageSource, ShortDestinationPanics) {
  WholeImageSource s(std::vector<std::uint8_t>(12, 1), 4, 3);
  std::vector<std::uint8_t> dst(7);
  EXPECT_THROW(s.read_slab(0, 2, dst), std::logic_error);
  try {
    s.read_slab(0, 2, dst);
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "read_slab: dst too small (have 7, need 8 bytes for 2 rows of width 4)");
  }
}

}  // namespace

namespace {

double group_area(const Polygons& rings) {
  double a = 0.0;
  for (const Polygon& r : rings) a += polygon::get_polygon_signed_area(r);
  return a;
}

// A record with committed batches that cross the stock's wall and an island,
// and one batch still queued in the union cache.
ClearedArea swept_record() {
  ClearedArea a = ClearedArea::with_fragments({square(10, 10, 6)});
  Point prev{13, 13};
  for (int batch = 0; batch < 3; ++batch) {
    a.begin_batch();
    for (int i = 1; i <= 20; ++i) {
      const double t = (batch * 20 + i) * 0.11;
      const Point next{13 + 9 * std::cos(t) * t / 6, 13 + 9 * std::sin(t) * t / 6};
      a.expand_batched(prev, next, 2.0);
      prev = next;
    }
    a.commit_batch_local();
  }
  return a;
}

}  // namespace

TEST(ClearedArea, BatchedCompactionGivesTheCompactedRecord) {
  StockRegion stock;
  stock.boundary = square(0, 0, 22);
  stock.islands = {polygon::get_circle_polygon({16, 8}, 1.5, 32)};
  ClearedArea plain = swept_record(), batched = swept_record();
  const Polygons region = polygon::get_polygons_group_difference({stock.boundary}, stock.islands);
  const double before = group_area(polygon::get_polygons_group_intersection(plain.united(), region));
  plain.compact_if_needed_threshold(stock, 0.1, 75);
  batched.compact_batched(stock, 0.1, 75);
  // The same region, within what the one-sided simplification may forget.
  const Polygons differ = polygon::get_polygons_group_difference(plain.fragments, batched.fragments);
  const Polygons differ_back = polygon::get_polygons_group_difference(batched.fragments, plain.fragments);
  EXPECT_LT(std::fabs(group_area(differ)) + std::fabs(group_area(differ_back)), 0.5);
  EXPECT_LE(group_area(batched.fragments), before + 1e-6);
  EXPECT_GT(group_area(batched.fragments), before - 2.0);
  // Nothing outside the stock, nothing in the island.
  const Polygons outside = polygon::get_polygons_group_difference(batched.fragments, {square(0, 0, 22)});
  EXPECT_LT(std::fabs(group_area(outside)), 0.05);
  const Polygons in_island = polygon::get_polygons_group_intersection(batched.fragments, stock.islands);
  EXPECT_LT(std::fabs(group_area(in_island)), 0.05);
  // The union, made on demand, is that of the compacted record.
  EXPECT_FALSE(batched.union_cache.value.united);
  EXPECT_NEAR(group_area(batched.united()), group_area(polygon::get_polygons_union(batched.fragments)), 1e-9);
  // Below the threshold nothing changes.
  ClearedArea small = swept_record();
  const Polygons kept = small.fragments;
  small.compact_batched(stock, 0.1, 1'000'000);
  EXPECT_EQ(small.fragments, kept);
}

namespace {

// Batches of 20 steps of 0.6 mm along a spiral from (30, 30) that runs into
// the stock's wall and round an island; every seventh batch a run ends with
// one more step committed on its own. Spliced: the commits that splice.
struct SpiralRun {
  StockRegion stock;
  Polygons sweeps;  // every batch's sweep, for the exact cleared region
  Polygon far{square(280, 280, 4)};

  SpiralRun() {
    stock.boundary = {{12, 12}, {300, 12}, {300, 300}, {12, 300}};
    stock.islands = {polygon::get_circle_polygon({47, 30}, 4.0, 48)};
    std::reverse(stock.islands[0].begin(), stock.islands[0].end());
  }

  // `each` sees the record after every commit.
  ClearedArea run(bool spliced, int batches, Polygons* after_first = nullptr,
                  const std::function<void(const ClearedArea&)>& each = {}) {
    ClearedArea a = ClearedArea::with_fragments({polygon::get_circle_polygon({30, 30}, 3.5, 48), far});
    Point prev{30, 30};
    double theta = 0.0;
    std::vector<Point> path;
    auto step = [&] {
      const double r = 1.0 + 2.4 * theta / (2.0 * std::numbers::pi);
      theta += 0.6 / std::max(r, 1.0);
      const Point next{30 + r * std::cos(theta), 30 + r * std::sin(theta)};
      a.expand_batched(prev, next, 3.0);
      path.push_back(next);
      prev = next;
    };
    auto swept = [&] {
      for (Polygon& p : polygon::get_polyline_swept_polygon(path, 3.0)) sweeps.push_back(std::move(p));
      path = {prev};
    };
    sweeps.clear();
    path = {prev};
    for (int b = 0; b < batches; ++b) {
      a.begin_batch();
      for (int i = 0; i < 20; ++i) step();
      swept();
      if (spliced) {
        a.commit_batch_compacted(stock, 0.1, 75);
      } else {
        a.commit_batch_local();
        a.compact_batched(stock, 0.1, 75);
      }
      if (b == 0 && after_first) *after_first = a.fragments;
      if (each) each(a);
      // Asked after every batch, as a clearing's trace asks it.
      a.remaining_area(stock);
      if (b % 7 == 3) {
        a.begin_batch();
        step();
        swept();
        spliced ? a.commit_batch_spliced() : a.commit_batch_local();
        if (each) each(a);
      }
    }
    return a;
  }
};

}  // namespace

TEST(ClearedArea, SplicedBatchesKeepTheCompactedRegion) {
  SpiralRun run;
  Polygons first;
  const ClearedArea whole = run.run(false, 70);
  const ClearedArea spliced = run.run(true, 70, &first);
  Polygons exact = run.sweeps;
  exact.push_back(polygon::get_circle_polygon({30, 30}, 3.5, 48));
  exact.push_back(run.far);
  const Polygons s = polygon::get_polygons_group_difference({run.stock.boundary}, run.stock.islands);
  exact = polygon::get_polygons_group_intersection(polygon::get_polygons_union(exact), s);
  const double area = group_area(exact);
  ASSERT_GT(area, 1500.0);
  for (const ClearedArea* a : {&whole, &spliced}) {
    // Within what the one-sided simplification may forget, never more than it may claim.
    EXPECT_LT(group_area(polygon::get_polygons_group_difference(a->fragments, exact)), 0.05);
    EXPECT_LT(group_area(polygon::get_polygons_group_difference(exact, a->fragments)), 8.0);
  }
  // Spliced commits change the record once each; the whole-record path unites, then compacts.
  EXPECT_LT(spliced.generation_value() + 60, whole.generation_value());
  // Clean: no ring overlaps another, so the rings' areas add up to their union's.
  EXPECT_NEAR(group_area(spliced.fragments), group_area(polygon::get_polygons_union(spliced.fragments)), 1e-6);
  // A ring no batch came near is kept point for point from the first compaction on.
  const auto same = [&](const Polygon& r) {
    return std::find(spliced.fragments.begin(), spliced.fragments.end(), r) != spliced.fragments.end();
  };
  std::size_t kept = 0;
  for (const Polygon& r : first)
    if (polygon::get_polygon_bounds(r).x_min > 200.0) kept += same(r);
  EXPECT_EQ(kept, 1u);
  // The remaining area kept up to date batch by batch is the one made afresh.
  const double fresh = ClearedArea(spliced).remaining_area(run.stock);
  EXPECT_NEAR(spliced.remaining_area(run.stock), fresh, 1e-6);
  EXPECT_NEAR(fresh, group_area(s) - group_area(polygon::get_polygons_group_intersection(spliced.fragments, s)), 1e-6);
  // The grid finds every ring under its box, and nothing under boxes no ring meets.
  for (std::size_t i = 0; i < spliced.fragments.size(); ++i) {
    const auto found = spliced.grid.query(polygon::get_polygon_bounds(spliced.fragments[i]));
    EXPECT_NE(std::find(found.begin(), found.end(), i), found.end());
  }
  EXPECT_TRUE(spliced.grid.query({150, 150, 160, 160}).empty());
}

TEST(ClearedArea, RecordReadsGiveWhatTheWholeRecordGives) {
  SpiralRun run;
  int checked = 0;
  const auto each = [&](const ClearedArea& a) {
    // The frontier from the record's own rings (a copy has no record of its
    // compactions and unites and clips it whole): the same region but for
    // the sliver, at most the compaction's overclaim wide, that its chords
    // may pass beyond the stock.
    const Polygons own = a.frontier(run.stock, 0.0);
    const Polygons whole = ClearedArea(a).frontier(run.stock, 0.0);
    EXPECT_LT(std::fabs(group_area(polygon::get_polygons_group_difference(own, whole))), 0.01);
    EXPECT_LT(std::fabs(group_area(polygon::get_polygons_group_difference(whole, own))), 1e-6);
    EXPECT_EQ(own.size(), whole.size());
    // The near distance is the whole record's within the radius, and of its sign beyond.
    for (int k = 0; k < 40; ++k) {
      const Point p{20 + 0.77 * k, 18 + 0.53 * k};
      const double d = a.signed_distance(p), near = a.signed_distance_near(p, 3.0);
      if (std::fabs(d) < 3.0) {
        EXPECT_NEAR(near, d, 1e-9);
      } else {
        EXPECT_EQ(near < 0.0, d < 0.0);
        EXPECT_GE(std::fabs(near), 3.0 - 1e-9);
      }
    }
    ++checked;
  };
  run.run(true, 30, nullptr, each);
  EXPECT_GT(checked, 30);
}

// What the record keeps up to date from commit to commit is what it makes
// afresh: the remaining area from the tiles near each splice, and the
// frontier at the resume search's and the routing's tolerance, which takes
// the simplification of a ring met again over from the generation before.
TEST(ClearedArea, KeptReadsGiveWhatFreshReadsGive) {
  SpiralRun run;
  int checked = 0;
  const auto each = [&](const ClearedArea& a) {
    EXPECT_EQ(a.remaining_area(run.stock), ClearedArea(a).remaining_area(run.stock));
    for (const double tol : {0.001, 0.5}) {
      const Polygons kept = a.frontier(run.stock, tol);
      const auto saved = a.frontier_cache.value;
      a.frontier_cache.value = {};
      EXPECT_EQ(kept, a.frontier(run.stock, tol));
      a.frontier_cache.value = saved;
    }
    ++checked;
  };
  run.run(true, 40, nullptr, each);
  EXPECT_GT(checked, 40);
}
