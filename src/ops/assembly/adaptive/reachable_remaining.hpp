#pragma once
// What is left for the clearing loop to cut, measured on the parts of the
// pocket that the tool disk reaches.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "geo/algo/offset.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/remaining_tiles.hpp"
#include "ops/part/cleared_area.hpp"
#include "ops/part/stock_region.hpp"

namespace tolvik::ops::assembly::adaptive::loop {

namespace polygon = geo::shape::polygon;
using geo::Point;
using geo::Polygon;
using geo::Polygons;

// The region grown by delta (shrunk when negative): shells (positive area)
// offset outward, holes inward, with round joins.
geo::Polygons grow_region(const geo::Polygons& rings, double delta);

// The stock a tool of radius r reaches in a region (the pocket less its
// islands, opened by the tool disk) and what of it the cleared area leaves,
// mm2: all of it, and the pieces wider than kSliverWidth. The steps' records
// of what they cut err on the side of stock by slivers along their edges
// (and the merges of the record take off a little more), which no tool
// would be sent after.
inline constexpr double kSliverWidth = 0.2;
struct Reach {
  Polygons rings;
  double area = 0.0, left = 0.0, wide_left = 0.0;
  double share() const { return area > 0.0 ? 1.0 - left / area : 1.0; }
  double wide_share() const { return area > 0.0 ? 1.0 - wide_left / area : 1.0; }
};
Reach reach_of(const part::stock_region::StockRegion& region, const part::cleared_area::ClearedArea& cleared,
               double r);

// "<step>: <wide left> mm2 of the <area> mm2 within reach of the tool in the
// region at x .. to .., y .. to .. left uncut (<wide share> of it cleared)".
std::string short_of_reach_text(const std::string& step, const Reach& reach);

// What is left to cut: the uncleared part of the pocket's actionable zone
// (its inset by `inset`) that the tool disk reaches from the tool-centre
// region. The zone alone counts the corners and necks that no tool centre
// reaches, and a large tool would never finish.
//
// `thick` asks what a further run could still cut: what the disk reaches
// from a tool centre at least `step` inside its region (the stepper lands a
// step's length short of a corner of the region, so the fillet it leaves
// there is no cutting work) on a path that turns no tighter than `turn` (a
// step deflects by a bounded angle, so the centre rounds every convex corner
// of its region), without the slivers thinner than `sliver`.
class ReachableRemaining {
 public:
  // The zones are built on first use: a run that finishes at once needs only
  // the thin one, and the offsets of a long valid area are costly.
  ReachableRemaining(const Polygon& boundary, const Polygons& islands, const Polygons& valid, double r,
                     double inset, double step, double turn, double sliver)
      : boundary_(boundary), islands_(islands), valid_(valid), r_(r), inset_(inset), step_(step), turn_(turn),
        half_sliver_(0.5 * sliver) {}
  double operator()(const part::cleared_area::ClearedArea& cleared, bool thick = false) {
    Zone& z = zone(thick);
    const std::uint64_t g = cleared.generation_value();
    if (z.cached && z.generation == g) return z.value;
    TOLVIK_PROF("tolvik::ops::assembly::adaptive::reachable_remaining");
    double v = z.area;
    if (!cleared.fragments.empty()) {
      Polygons left = polygon::get_polygons_group_difference(z.rings, cleared.fragments);
      if (thick) left = without_slivers(std::move(left));
      v = ring_area(left);
    }
    z.value = v;
    z.generation = g;
    z.cached = true;
    return z.value;
  }
  // What is left of the thin zone, and of that what a step could cut: no
  // sliver thinner than `sliver` (no run of steps can cut one, whichever way
  // it runs along) and no piece smaller than the cut of `sliver` over a step
  // (the least cut of an accepted step). Holes in the pieces are not taken
  // off: that measure errs on the side of more work left.
  struct Left {
    double all = 0.0, cuttable = 0.0;
  };
  Left left_of_thin(const part::cleared_area::ClearedArea& cleared) {
    const std::uint64_t g = cleared.generation_value();
    if (thin_left_ && thin_left_->first == g) return thin_left_->second;
    TOLVIK_PROF("tolvik::ops::assembly::adaptive::reachable_remaining");
    const Zone& z = zone(false);
    Left v;
    if (cleared.fragments.empty()) {
      v = {z.area, z.area};
    } else {
      const Polygons left = polygon::get_polygons_group_difference(z.rings, cleared.fragments);
      v.all = ring_area(left);
      const double crumb = 2.0 * half_sliver_ * step_;
      for (const Polygon& ring : without_slivers(left))
        if (ring.size() >= 3) {
          const double a = polygon::get_polygon_signed_area(ring);
          if (a >= std::max(crumb, kMinRing)) v.cuttable += a;
        }
    }
    thin_left_.emplace(g, v);
    return v;
  }
  // What is left of the thin zone as its tiles sum it: within a few
  // hundredths of a mm2 of the boolean's answer.
  double thin_estimate(const part::cleared_area::ClearedArea& cleared) {
    if (cleared.fragments.empty()) return zone(false).area;
    if (!tiles_) tiles_.emplace(zone(false).rings, kMinRing);
    return tiles_->total(cleared);
  }
  // Whether what is left of the thin zone is below `limit`: the finish test
  // after every batch, from the tiles the batch changed.
  bool below(const part::cleared_area::ClearedArea& cleared, double limit) {
    Zone& z = zone(false);
    const std::uint64_t g = cleared.generation_value();
    if ((z.cached && z.generation == g) || cleared.fragments.empty()) return limit > (*this)(cleared);
    if (below_ && below_->generation == g && below_->limit == limit) return below_->answer;
    bool answer = false;
    std::optional<bool> b;
    {
      TOLVIK_PROF("tolvik::ops::assembly::adaptive::reachable_remaining");
      if (!tiles_) tiles_.emplace(z.rings, kMinRing);
      b = tiles_->below(cleared, limit);
    }
    answer = b ? *b : limit > (*this)(cleared);
    below_ = Below{g, limit, answer};
    return answer;
  }

 private:
  struct Zone {
    Polygons rings;
    double area = 0.0;
    double value = 0.0;
    std::uint64_t generation = 0;
    bool cached = false;
    bool built = false;
  };
  Zone& zone(bool thick) {
    Zone& z = zones_[thick ? 1 : 0];
    if (z.built) return z;
    if (!inset_zone_) inset_zone_ = geo::algo::offset::compute_inset_region(boundary_, islands_, inset_).first;
    z.rings = polygon::get_polygons_group_intersection(thick ? thick_reach() : grow_region(valid_, r_), *inset_zone_);
    for (const Polygon& ring : z.rings) z.area += polygon::get_polygon_signed_area(ring);
    z.built = true;
    return z;
  }
  // A region too narrow for the turn all over is still cut by straight runs:
  // there only the step short of its ends is left out.
  Polygons thick_reach() const {
    if (turn_ > 0.0) {
      Polygons core = grow_region(valid_, -(step_ + turn_));
      if (!core.empty()) return grow_region(core, turn_ + r_);
    }
    return grow_region(grow_region(valid_, -step_), r_);
  }
  // Rings of what is left smaller than this (mm2) do not count.
  static constexpr double kMinRing = 0.01;
  // The rings less what is thinner than the sliver width.
  Polygons without_slivers(Polygons rings) const {
    return half_sliver_ > 0.0 ? grow_region(grow_region(rings, -half_sliver_), half_sliver_) : rings;
  }
  static double ring_area(const Polygons& rings) {
    double v = 0.0;
    for (const Polygon& ring : rings) {
      if (ring.size() < 3) continue;
      const double a = polygon::get_polygon_signed_area(ring);
      if (std::fabs(a) >= kMinRing) v += a;
    }
    return std::max(v, 0.0);
  }
  const Polygon& boundary_;
  const Polygons& islands_;
  const Polygons& valid_;
  double r_ = 0.0, inset_ = 0.0, step_ = 0.0, turn_ = 0.0;
  std::optional<remaining_tiles::TiledRemaining> tiles_;
  struct Below {
    std::uint64_t generation = 0;
    double limit = 0.0;
    bool answer = false;
  };
  std::optional<Below> below_;
  std::optional<std::pair<std::uint64_t, Left>> thin_left_;
  std::optional<Polygons> inset_zone_;
  std::array<Zone, 2> zones_{};
  double half_sliver_ = 0.0;
};

}  // namespace tolvik::ops::assembly::adaptive::loop
