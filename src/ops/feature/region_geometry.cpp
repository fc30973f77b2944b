#include "ops/feature/region_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>

#include "geo/algo/clipping.hpp"
#include "geo/algo/narrow.hpp"
#include "geo/algo/offset.hpp"
#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "ops/feature/ramp.hpp"
#include "ops/feature/slot_path.hpp"

namespace tolvik::ops::feature::region {

namespace {

namespace polygon = geo::shape::polygon;
using narrow::NarrowClass;
using narrow::NarrowRegion;

// How far a passage's box is grown to meet the regions beside it, mm.
constexpr double kTouchGrowth = 1.0;
// How far a passage is grown to meet the regions beside it (the region split
// leaves a 0.1 gap along each passage).
constexpr double kJoinGap = 0.2;
// A tool-centre piece smaller than this (mm2) is rounding noise of the offsets.
constexpr double kMinCentreArea = 1e-6;
// The region split grows each passage by this before it cuts it out.
constexpr double kBarrierGrowth = 0.1;
// A piece of the pocket beside the regions and passages smaller than this
// (mm2) is a sliver the offsets leave along their edges.
constexpr double kMinRestArea = 1e-3;
// The width probes across a passage: their half length (beyond any pocket),
// their spacing along the carrier at most, and a cap on their count that keeps
// a pathological coordinate from looping for ever (a carrier lies inside the
// pocket, so its size bounds the count).
constexpr double kProbeHalfLength = 10000.0;
constexpr double kProbeSpacing = 2.0;
constexpr std::uint64_t kMaxProbes = 1'000'000;
// A carrier shorter than this has no direction to probe across.
constexpr double kMinCarrierLength = 1e-12;

// The rest of the pocket beside the wide regions and the stepped passages,
// joined to what it borders: the nodes of the grouping are the wide regions,
// the rest pieces, then the passages.
class RegionForming {
 public:
  RegionForming(std::vector<NarrowRegion>& narrows, std::vector<Region>& regions, const Polygon& boundary,
                const Polygons& islands, double r)
      : narrows_(narrows),
        regions_(regions),
        boundary_(boundary),
        islands_(islands),
        r_(r),
        nw_(regions.size()),
        nn_(narrows.size()),
        free_(polygon::get_polygons_group_difference(positive(boundary), islands)),
        stepped_(nn_),
        lone_(nn_, false) {}

  void run() {
    cut_rest();
    geo::algo::narrow::UnionFind groups(nw_ + nr_ + nn_);
    join_rest_to_wide(groups);
    mark_lone_passages();
    for (const std::vector<std::size_t>& group : members(groups)) {
      if (group.empty()) continue;
      if (group.size() == 1 && group.front() < nw_) add_wide(regions_[group.front()]);
      else add_group(group);
    }
    add_unheld_parts();
    hand_back();
  }

 private:
  // The pocket less the wide regions and the passages a step can cut, in
  // pieces; each grown by the gap the region split leaves, to meet its neighbours.
  void cut_rest() {
    std::vector<geo::Rect> wide_box(nw_);
    Polygons taken;
    for (std::size_t w = 0; w < nw_; ++w) {
      wide_box[w] = polygon::get_polygon_bounds(regions_[w].polygon);
      taken.push_back(positive(regions_[w].polygon).front());
    }
    wide_box_ = std::move(wide_box);
    for (std::size_t n = 0; n < nn_; ++n) {
      stepped_[n] = passage_path_exists(narrows_[n], islands_, r_);
      // Grown as the region split grew it, so that the rest meets the regions exactly.
      if (stepped_[n])
        for (Polygon& g : polygon::offset_polygon(narrows_[n].polygon, polygon::JoinStyle::Round, kBarrierGrowth))
          taken.push_back(std::move(g));
    }
    rest_ = pieces_of(polygon::get_polygons_group_difference(free_, taken));
    std::erase_if(rest_, [](const Piece& p) { return !(piece_area(p) > kMinRestArea); });
    nr_ = rest_.size();
    rest_grown_.resize(nr_);
    rest_box_.resize(nr_);
    for (std::size_t k = 0; k < nr_; ++k) {
      rest_grown_[k] = grow(rest_[k], kJoinGap);
      rest_box_[k] = polygon::get_polygon_group_bounds(rest_grown_[k]);
    }
  }

  bool borders(std::size_t k, const Polygon& other) const {
    return boxes_overlap(rest_box_[k], polygon::get_polygon_bounds(other)) &&
           !polygon::get_polygons_group_intersection(rest_grown_[k], {other}).empty();
  }

  void join_rest_to_wide(geo::algo::narrow::UnionFind& groups) const {
    for (std::size_t k = 0; k < nr_; ++k)
      for (std::size_t w = 0; w < nw_; ++w)
        if (boxes_overlap(rest_box_[k], wide_box_[w]) && borders(k, regions_[w].polygon)) groups.unite(nw_ + k, w);
  }

  // A stepped passage beside neither a wide region nor a rest piece is a region of its own.
  void mark_lone_passages() {
    for (std::size_t n = 0; n < nn_; ++n) {
      if (!stepped_[n]) continue;
      const bool near_wide = std::any_of(regions_.begin(), regions_.end(),
                                         [&](const Region& w) { return touches(narrows_[n].polygon, w.polygon); });
      bool near_rest = false;
      for (std::size_t k = 0; k < nr_ && !near_rest; ++k) near_rest = borders(k, narrows_[n].polygon);
      lone_[n] = !near_wide && !near_rest;
    }
  }

  // The nodes of each group, by the group's root; the passages only when lone.
  std::vector<std::vector<std::size_t>> members(geo::algo::narrow::UnionFind& groups) const {
    std::vector<std::vector<std::size_t>> out(nw_ + nr_ + nn_);
    for (std::size_t i = 0; i < nw_ + nr_ + nn_; ++i)
      if (i < nw_ + nr_ || lone_[i - nw_ - nr_]) out[groups.find(i)].push_back(i);
    return out;
  }

  // A wide region that nothing joined, with the islands inside it.
  void add_wide(Region& w) {
    Polygons holes;
    for (const Polygon& island : islands_)
      if (!island.empty() && polygon::is_point_in_polygon(w.polygon, island.front().x, island.front().y))
        holes.push_back(island);
    const Piece area{w.polygon, std::move(holes)};
    add_split(area, std::move(w));
  }

  // The union of a group's nodes within the free area, one region per piece.
  void add_group(const std::vector<std::size_t>& group) {
    Polygons rings;
    for (std::size_t i : group) {
      Polygons part = i < nw_        ? positive(regions_[i].polygon)
                      : i < nw_ + nr_ ? rest_grown_[i - nw_]
                                      : polygon::offset_polygon(narrows_[i - nw_ - nr_].polygon,
                                                                polygon::JoinStyle::Round, kJoinGap);
      rings.insert(rings.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    const Polygons area = polygon::get_polygons_group_intersection(polygon::get_polygons_union(rings), free_);
    for (const Piece& piece : pieces_of(area)) add_split(piece, std::nullopt);
  }

  // The area as one region, or one region per part of its tool-centre area.
  void add_split(const Piece& area, std::optional<Region> as_is) {
    const std::vector<Piece> parts = centre_parts(area, r_);
    if (parts.size() == 1) {
      add(as_is ? std::move(*as_is) : region_of(area), parts);
      return;
    }
    if (parts.empty()) {
      // A wide region always holds its pole; keep it should the offsets disagree.
      if (as_is) add(std::move(*as_is), {});
      return;
    }
    for (const Piece& part : parts)
      if (auto reach = reach_of(part, free_, r_)) add(region_of(std::move(*reach)), {part});
  }

  void add(Region region, const std::vector<Piece>& parts) {
    Polygons c;
    for (const Piece& p : parts) {
      Polygons rings = rings_of(p);
      c.insert(c.end(), rings.begin(), rings.end());
    }
    out_.push_back(std::move(region));
    centres_.push_back(std::move(c));
  }

  // Where the tool fits but no region reaches.
  void add_unheld_parts() {
    for (const Piece& part : pieces_of(geo::algo::offset::compute_inset_region(boundary_, islands_, r_).first)) {
      if (!(piece_area(part) > kMinCentreArea)) continue;
      const Polygons rings = rings_of(part);
      const bool held = std::any_of(centres_.begin(), centres_.end(), [&](const Polygons& c) {
        return !c.empty() && !polygon::get_polygons_group_intersection(rings, c).empty();
      });
      if (!held)
        if (auto reach = reach_of(part, free_, r_)) add(region_of(std::move(*reach)), {part});
    }
  }

  // The regions largest first, and the passages that get a step.
  void hand_back() {
    std::vector<std::size_t> order(out_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return out_[b].area < out_[a].area; });
    regions_.clear();
    for (std::size_t i : order) regions_.push_back(std::move(out_[i]));

    std::vector<NarrowRegion> kept;
    for (std::size_t n = 0; n < nn_; ++n)
      if (stepped_[n] && !lone_[n]) kept.push_back(std::move(narrows_[n]));
    narrows_ = std::move(kept);
  }

  std::vector<NarrowRegion>& narrows_;
  std::vector<Region>& regions_;
  const Polygon& boundary_;
  const Polygons& islands_;
  const double r_;
  const std::size_t nw_, nn_;
  std::size_t nr_ = 0;
  const Polygons free_;
  std::vector<bool> stepped_, lone_;
  std::vector<geo::Rect> wide_box_;
  std::vector<Piece> rest_;
  std::vector<Polygons> rest_grown_;
  std::vector<geo::Rect> rest_box_;
  std::vector<Region> out_;
  std::vector<Polygons> centres_;  // the tool-centre area of each region of `out_`
};

}  // namespace

double piece_area(const Piece& p) {
  double a = polygon::get_polygon_area(p.shell);
  for (const Polygon& h : p.holes) a -= polygon::get_polygon_area(h);
  return a;
}

std::vector<Piece> pieces_of(Polygons rings) {
  std::vector<Piece> out;
  Polygons holes;
  for (Polygon& ring : rings) {
    if (ring.size() < 3) continue;
    if (polygon::get_polygon_signed_area(ring) > 0.0) out.push_back({std::move(ring), {}});
    else holes.push_back(std::move(ring));
  }
  for (Polygon& h : holes) {
    Piece* best = nullptr;
    double best_area = std::numeric_limits<double>::infinity();
    for (Piece& p : out) {
      const double a = polygon::get_polygon_area(p.shell);
      if (a < best_area && polygon::is_point_in_polygon(p.shell, h.front().x, h.front().y)) {
        best = &p;
        best_area = a;
      }
    }
    if (best) best->holes.push_back(std::move(h));
  }
  return out;
}

Polygons rings_of(const Piece& p) {
  Polygons out{p.shell};
  out.insert(out.end(), p.holes.begin(), p.holes.end());
  return out;
}

Polygons positive(Polygon ring) {
  if (polygon::get_polygon_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
  return {std::move(ring)};
}

Region region_of(Piece piece) {
  Region r = measure_region(piece.shell, piece.holes);
  r.polygon = std::move(piece.shell);
  return r;
}

std::vector<Piece> centre_parts(const Piece& area, double r) {
  std::vector<Piece> parts = pieces_of(geo::algo::offset::compute_inset_region(area.shell, area.holes, r).first);
  std::erase_if(parts, [](const Piece& p) { return !(piece_area(p) > kMinCentreArea); });
  return parts;
}

// A tool centre part grown by r is what the tool reaches: its arcs are as fine
// as the tool-centre area's own, so that shrinking the region again gives the part.
Polygons grow(const Piece& area, double delta) {
  constexpr double e = polygon::kToolPathChordError;
  Polygons shells = polygon::offset_polygon_within(area.shell, polygon::JoinStyle::Round, delta, e);
  Polygons holes;
  for (const Polygon& h : area.holes)
    for (Polygon& g : polygon::offset_polygon_within(h, polygon::JoinStyle::Round, -delta, e))
      holes.push_back(std::move(g));
  return holes.empty() ? shells : polygon::get_polygons_group_difference(shells, holes);
}

std::optional<Piece> reach_of(const Piece& centre, const Polygons& free, double r) {
  std::vector<Piece> parts = pieces_of(polygon::get_polygons_group_intersection(grow(centre, r), free));
  if (parts.empty()) return std::nullopt;
  return *std::max_element(parts.begin(), parts.end(),
                           [](const Piece& a, const Piece& b) { return piece_area(a) < piece_area(b); });
}

std::vector<Piece> finishing_parts(const Polygon& boundary, const Polygons& islands, double r) {
  const Polygons free = polygon::get_polygons_group_difference(positive(boundary), islands);
  std::vector<Piece> out;
  for (const Piece& part : centre_parts(Piece{boundary, islands}, r))
    if (auto reach = reach_of(part, free, r)) out.push_back(std::move(*reach));
  std::stable_sort(out.begin(), out.end(),
                   [](const Piece& a, const Piece& b) { return piece_area(b) < piece_area(a); });
  return out;
}

bool boxes_overlap(const Rect& a, const Rect& b) {
  return a.x_max >= b.x_min && a.x_min <= b.x_max && a.y_max >= b.y_min && a.y_min <= b.y_max;
}

bool touches(const Polygon& narrow, const Polygon& region) {
  Rect n = polygon::get_polygon_bounds(narrow);
  const Rect r = polygon::get_polygon_bounds(region);
  n = {n.x_min - kTouchGrowth, n.y_min - kTouchGrowth, n.x_max + kTouchGrowth, n.y_max + kTouchGrowth};
  return r.x_max > n.x_min && r.x_min < n.x_max && r.y_max > n.y_min && r.y_min < n.y_max;
}

bool passage_path_exists(const NarrowRegion& n, const Polygons& islands, double r) {
  if (n.narrow_class == NarrowClass::Unreachable || n.polygon.size() < 3) return false;
  if (n.narrow_class == NarrowClass::Slot) {
    const auto path =
        slot_path::find_slot_path(n.polygon, n.entry_edge_indices, polygon::get_polygon_centroid(n.polygon), r);
    return path && !path->empty();
  }
  return ramp::find_ramp_carrier(n.polygon, islands, r, kPassageRampAngle).has_value();
}

std::optional<double> passage_min_width(const Polygon& narrow, Point p0, Point p1) {
  const double dx = p1.x - p0.x, dy = p1.y - p0.y;
  const double m = std::hypot(dx, dy);
  if (m < kMinCarrierLength) return std::nullopt;
  const double half = std::ceil(m / kProbeSpacing);
  std::uint64_t n = 0;
  if (half >= 18446744073709551615.0) n = std::numeric_limits<std::uint64_t>::max();
  else if (half > 0.0) n = static_cast<std::uint64_t>(half);
  n = std::min<std::uint64_t>(n, kMaxProbes);
  const Point u{-dy / m, dx / m};
  const Polygons region{narrow};
  double w = std::numeric_limits<double>::infinity();
  for (std::uint64_t i = 0; i <= n; ++i) {
    const double t = n == 0 ? 0.0 : static_cast<double>(i) / static_cast<double>(n);
    const Point c{p0.x + t * dx, p0.y + t * dy};
    const Point a{c.x + kProbeHalfLength * u.x, c.y + kProbeHalfLength * u.y};
    const Point b{c.x - kProbeHalfLength * u.x, c.y - kProbeHalfLength * u.y};
    double longest = 0.0;
    for (const auto& [t0, t1] : geo::algo::compute_kept_t_ranges(a, b, region, true))
      longest = std::max(longest, (t1 - t0) * 2.0 * kProbeHalfLength);
    w = std::min(w, longest);
  }
  return w;
}

double passage_wall_distance(const NarrowRegion& narrow, const Polygons& islands, Point a, Point b) {
  double d = std::numeric_limits<double>::infinity();
  const Polygon& ring = narrow.polygon;
  for (std::size_t i = 0, n = ring.size(); i < n; ++i)
    if (!std::binary_search(narrow.entry_edge_indices.begin(), narrow.entry_edge_indices.end(), i))
      d = std::min(d, geo::shape::line::get_segment_segment_distance(a, b, ring[i], ring[(i + 1) % n]));
  for (const Polygon& island : islands)
    for (std::size_t i = 0, n = island.size(); i < n; ++i)
      d = std::min(d, geo::shape::line::get_segment_segment_distance(a, b, island[i], island[(i + 1) % n]));
  return d;
}

void form_regions(std::vector<NarrowRegion>& narrows, std::vector<Region>& regions, const Polygon& boundary,
                  const Polygons& islands, double r) {
  RegionForming(narrows, regions, boundary, islands, r).run();
}

}  // namespace tolvik::ops::feature::region
