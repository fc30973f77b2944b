/*
 * Checks two cleanup passes over command lists: dropping segments that repeat within a subpath,
 * and snapping small gaps shut. Tables of hand-made lists pin down the tolerance rules, with each
 * row's name becoming its test name. A seeded random test then compares the duplicate removal with
 * a direct, quadratic version of the same rule on subpaths of 600 segments. Both the tables and
 * the random test compare whole lists, so order and count matter as well as the segments kept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "geo/algo/cleanup.hpp"
#include "geo/geometry.hpp"

using namespace tolvik::geo;
namespace algo = tolvik::geo::algo;

namespace tolvik::geo {
// Readable failure output for command lists.
inline void PrintTo(const Command& c, std::ostream* os) {
  *os << "{kind " << int(c.kind) << " end (" << c.end.x << ", " << c.end.y << ", " << c.end.z << ") a (" << c.a.x
      << ", " << c.a.y << ", " << c.a.z << ") b (" << c.b.x << ", " << c.b.y << ", " << c.b.z << ")}";
}
}  // namespace tolvik::geo

namespace {

Command mv(double x, double y) { return Command::move({x, y, 0}); }
Command ln(double x, double y) { return Command::line({x, y, 0}); }
// (i, j) is the centre relative to the arc's start, not an absolute point; the normal's z sign
// sets the direction, +1 counter-clockwise and -1 clockwise.
Command arc_ccw(double x, double y, double i, double j) { return Command::arc({x, y, 0}, {i, j, 0}, {0, 0, 1}); }
Command arc_cw(double x, double y, double i, double j) { return Command::arc({x, y, 0}, {i, j, 0}, {0, 0, -1}); }
Command bez(Point3 c1, Point3 c2, Point3 e) { return Command::bezier(c1, c2, e); }

// One row of the table. The name goes to gtest as a test name, so it must be unique in its suite
// and use only letters, digits and underscores.
struct DedupCase {
  const char* name;
  std::vector<Command> in;
  double tolerance;
  std::vector<Command> expected;
};

class RemoveDuplicateSegments : public ::testing::TestWithParam<DedupCase> {};

TEST_P(RemoveDuplicateSegments, Cases) {
  const DedupCase& c = GetParam();
  EXPECT_EQ(algo::remove_duplicate_segments(c.in, c.tolerance), c.expected);
}

// Drawn from (1, 0), the offset (-1, 0) puts the centre at the origin: the upper half circle to
// (-1, 0). A second copy in a row keeps the same fields but would start at (-1, 0), which shows
// that the start does not count.
const Command kArc = arc_ccw(-1, 0, -1, 0);
const Command kBez = bez({1, 1, 0}, {2, 1, 0}, {3, 0, 0});

// End distances match when equal to the tolerance, but an arc's direction and a curve's second
// control y need a difference strictly below it. So at tolerance 0 an exact repeat of a Line goes,
// while an exact repeat of an arc or curve stays. In no_chaining, 1.08 is 0.08 from the kept 1 and
// is dropped; 1.16 is 0.16 from it and stays, though only 0.08 from the dropped one.
INSTANTIATE_TEST_SUITE_P(
    Cleanup, RemoveDuplicateSegments,
    ::testing::Values(
        DedupCase{"empty", {}, 1e-6, {}},
        DedupCase{"repeated_line", {mv(0, 0), ln(1, 0), ln(1, 0)}, 1e-6, {mv(0, 0), ln(1, 0)}},
        // Known by its end point: a Line back to (1, 0) from elsewhere repeats.
        DedupCase{"same_end_other_start", {mv(0, 0), ln(1, 0), ln(0, 0), ln(1, 0)}, 1e-6, {mv(0, 0), ln(1, 0), ln(0, 0)}},
        DedupCase{"move_resets", {mv(0, 0), ln(1, 0), mv(5, 5), ln(1, 0)}, 1e-6, {mv(0, 0), ln(1, 0), mv(5, 5), ln(1, 0)}},
        DedupCase{"within_tolerance", {mv(0, 0), ln(1, 0), ln(1.05, 0)}, 0.1, {mv(0, 0), ln(1, 0)}},
        DedupCase{"line_tolerance_inclusive", {mv(0, 0), ln(1, 0), ln(1.5, 0)}, 0.5, {mv(0, 0), ln(1, 0)}},
        DedupCase{"beyond_tolerance", {mv(0, 0), ln(1, 0), ln(1.2, 0)}, 0.1, {mv(0, 0), ln(1, 0), ln(1.2, 0)}},
        DedupCase{"zero_tolerance_lines", {mv(0, 0), ln(1, 0), ln(1, 0)}, 0.0, {mv(0, 0), ln(1, 0)}},
        DedupCase{"z_counts", {mv(0, 0), ln(1, 0), Command::line({1, 0, 1})}, 0.5,
                  {mv(0, 0), ln(1, 0), Command::line({1, 0, 1})}},
        DedupCase{"identical_arcs", {mv(1, 0), kArc, kArc}, 1e-6, {mv(1, 0), kArc}},
        DedupCase{"identical_arcs_zero_tol", {mv(1, 0), kArc, kArc}, 0.0, {mv(1, 0), kArc, kArc}},
        DedupCase{"arc_other_direction", {mv(1, 0), kArc, arc_cw(-1, 0, -1, 0)}, 1e-6,
                  {mv(1, 0), kArc, arc_cw(-1, 0, -1, 0)}},
        DedupCase{"arc_other_centre", {mv(1, 0), kArc, arc_ccw(-1, 0, -1, 0.5)}, 0.1,
                  {mv(1, 0), kArc, arc_ccw(-1, 0, -1, 0.5)}},
        DedupCase{"arc_and_line_same_end", {mv(1, 0), kArc, ln(-1, 0)}, 1e-6, {mv(1, 0), kArc, ln(-1, 0)}},
        DedupCase{"identical_beziers", {mv(0, 0), kBez, kBez}, 1e-6, {mv(0, 0), kBez}},
        DedupCase{"bezier_zero_tol", {mv(0, 0), kBez, kBez}, 0.0, {mv(0, 0), kBez, kBez}},
        DedupCase{"bezier_second_control_y", {mv(0, 0), kBez, bez({1, 1, 0}, {2, 1.5, 0}, {3, 0, 0})}, 0.1,
                  {mv(0, 0), kBez, bez({1, 1, 0}, {2, 1.5, 0}, {3, 0, 0})}},
        DedupCase{"bezier_first_control", {mv(0, 0), kBez, bez({1, 1.5, 0}, {2, 1, 0}, {3, 0, 0})}, 0.1,
                  {mv(0, 0), kBez, bez({1, 1.5, 0}, {2, 1, 0}, {3, 0, 0})}},
        // A dropped duplicate is not recorded, so it cannot chain a later one in.
        DedupCase{"no_chaining", {mv(0, 0), ln(1, 0), ln(1.08, 0), ln(1.16, 0)}, 0.1,
                  {mv(0, 0), ln(1, 0), ln(1.16, 0)}}),
    [](const auto& info) { return std::string(info.param.name); });

struct GapCase {
  const char* name;
  std::vector<Command> in;
  double tolerance;
  std::vector<Command> expected;
};

class CloseGeometryGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(CloseGeometryGaps, Cases) {
  const GapCase& c = GetParam();
  std::vector<Command> out = algo::close_geometry_gaps_from_array(c.in, c.tolerance);
  // Gaps are closed by rewriting commands in place, so the count must not change even where a Move
  // turns into a Line.
  EXPECT_EQ(out.size(), c.in.size());
  EXPECT_EQ(out, c.expected);
}

// The last end lies 0.3 above the start: tolerance 0.5 snaps it, 0.2 leaves it.
const std::vector<Command> kNearlyClosed{mv(0, 0), ln(10, 0), ln(10, 10), ln(0, 0.3)};
const std::vector<Command> kJump{mv(0, 0), ln(10, 0), mv(10, 0.1), ln(20, 0)};
// Starts with a Line that no Move precedes. From (5, 0), the point (0, 5) is about 7.07 away and
// (9, 9) about 9.85, so 7.1 takes in the first and leaves the second Move alone. At 0.9 even the
// last Line, ending 1 from its Move, is out of reach.
const std::vector<Command> kLeading{ln(5, 0), mv(0, 0), ln(0, 5), mv(9, 9), ln(9, 8)};

INSTANTIATE_TEST_SUITE_P(
    Cleanup, CloseGeometryGaps,
    ::testing::Values(
        GapCase{"empty", {}, 0.5, {}},
        GapCase{"single", {ln(1, 1)}, 5.0, {ln(1, 1)}},
        GapCase{"snap_closed", kNearlyClosed, 0.5, {mv(0, 0), ln(10, 0), ln(10, 10), ln(0, 0)}},
        GapCase{"gap_too_wide", kNearlyClosed, 0.2, kNearlyClosed},
        GapCase{"join_subpaths", kJump, 0.5, {mv(0, 0), ln(10, 0), ln(10, 0), ln(20, 0)}},
        GapCase{"jump_too_wide", kJump, 0.05, kJump},
        GapCase{"leading_commands_unchanged", kLeading, 0.9, kLeading},
        // The leading Line's (5, 0) is the range's start; the Move at (0, 0)
        // lies 5 from it and turns into a Line there.
        GapCase{"leading_commands_snap", kLeading, 7.1, {ln(5, 0), ln(5, 0), ln(5, 0), mv(9, 9), ln(9, 9)}},
        // The closing arc keeps its centre offset and normal, only its end moves.
        GapCase{"arc_keeps_fields",
                {mv(1, 0), arc_ccw(-1, 0, -1, 0), arc_ccw(1.01, 0, 1, 0)},
                0.1,
                {mv(1, 0), arc_ccw(-1, 0, -1, 0), arc_ccw(1, 0, 1, 0)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The join test reads the snapped working list: the second subpath's Move
// is compared with the snapped end of the first one.
TEST(CloseGeometryGapsOrder, JoinUsesSnappedEnds) {
  // (0, 0.3) first snaps to (0, 0), then the Move 0.14 from there becomes a Line to (0, 0). The
  // unsnapped end is also within 0.5 of that Move, but would place it at (0, 0.3), so the position
  // is what tells the two orders apart.
  std::vector<Command> in{mv(0, 0), ln(4, 0), ln(0, 0.3), mv(0.1, 0.1), ln(5, 5)};
  std::vector<Command> out = algo::close_geometry_gaps_from_array(in, 0.5);
  std::vector<Command> expected{mv(0, 0), ln(4, 0), ln(0, 0), ln(0, 0), ln(5, 5)};
  EXPECT_EQ(out, expected);
}

}  // namespace

namespace {

// The definition itself: every command against every kept key of its subpath.
std::vector<Command> dedup_reference(const std::vector<Command>& in, double tol) {
  auto matches = [tol](const Command& k, const Command& s) {
    if (k.kind != s.kind) return false;
    Point3 d = k.end - s.end;
    // Written as a negated <= so that a NaN tolerance or distance counts as no match; a plain >
    // would let it through.
    if (!(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) <= tol)) return false;
    // The direction difference is 0 or 1. At tolerance 0 not even equal directions pass the strict
    // test, while above 1 opposite ones do.
    if (k.is_arc())
      return std::hypot(k.a.x - s.a.x, k.a.y - s.a.y) <= tol &&
             std::abs((k.clockwise() ? 1.0 : 0.0) - (s.clockwise() ? 1.0 : 0.0)) < tol;
    // The first control point and the second one's x share one distance; the second one's y is
    // tested alone and strictly. Merging the two tests would change the results at tolerance 0.
    if (k.is_bezier()) {
      double da = k.a.x - s.a.x, db = k.a.y - s.a.y, dc = k.b.x - s.b.x;
      return std::sqrt(da * da + db * db + dc * dc) <= tol && std::abs(k.b.y - s.b.y) < tol;
    }
    return true;
  };
  std::vector<Command> out;
  std::size_t subpath = 0;
  for (const Command& c : in) {
    if (c.is_move()) {
      out.push_back(c);
      // Index of the first segment kept after this Move. Anything before it belongs to an earlier
      // subpath and is no longer compared.
      subpath = out.size();
      continue;
    }
    bool dup = false;
    for (std::size_t i = subpath; i < out.size() && !dup; ++i) dup = matches(c, out[i]);
    if (!dup) out.push_back(c);
  }
  return out;
}

}  // namespace

// Long subpaths go through the end-point grid; it must agree with the plain
// definition, also across cell borders, with large coordinates and with
// tolerances that are zero, tiny, negative or not finite.
class RemoveDuplicateSegmentsLong : public ::testing::TestWithParam<std::tuple<double, double>> {};

TEST_P(RemoveDuplicateSegmentsLong, MatchesDefinition) {
  const auto [tol, offset] = GetParam();
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> grid(0, 12), kind(0, 9), coin(0, 1);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  // Jitter shifts a coordinate by at most 0.3 of the tolerance, so two jittered copies of a
  // lattice point differ by at most 0.6 of it per axis and land on both sides of the limit. Zero,
  // negative, infinite and NaN tolerances cannot scale it and use 0.1 instead.
  const double spread = std::isfinite(tol) && tol > 0.0 ? tol : 0.1;
  std::vector<Command> in;
  for (int sub = 0; sub < 4; ++sub) {
    in.push_back(mv(offset, offset));
    for (int i = 0; i < 600; ++i) {
      // Snapped to a coarse lattice with jitter, so near and exact repeats are common.
      auto coord = [&] { return offset + grid(rng) * 0.25 + (coin(rng) ? jitter(rng) * spread : 0.0); };
      // Braces evaluate left to right, so x, y and z draw from the generator in a fixed order.
      Point3 e{coord(), coord(), coin(rng) ? 0.0 : 0.25};
      // Six in ten are Lines, two arcs and two curves.
      int k = kind(rng);
      if (k < 6) {
        in.push_back(Command::line(e));
      } else if (k < 8) {
        in.push_back(Command::arc(e, {grid(rng) * 0.5, 0.5, 0}, {0, 0, coin(rng) ? 1.0 : -1.0}));
      } else {
        in.push_back(Command::bezier({grid(rng) * 0.5, 1, 0}, {2, coin(rng) * 0.5, 0}, e));
      }
    }
  }
  EXPECT_EQ(algo::remove_duplicate_segments(in, tol), dedup_reference(in, tol));
}

// Eight tolerances by four offsets give 32 runs. 0.25 equals the lattice step, so exact neighbours
// sit right on the limit. Near 1e14 doubles are 1/64 apart and jitter is rounded coarsely; near
// 1e17 they are 16 apart, so every x and y collapses onto the offset.
INSTANTIATE_TEST_SUITE_P(
    Cleanup, RemoveDuplicateSegmentsLong,
    ::testing::Combine(::testing::Values(0.0, 1e-12, 0.1, 0.25, 0.6, -1.0, std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN()),
                       ::testing::Values(0.0, -3.7, 1e14, 1e17)));
