// The position search: the lowest-scoring candidate inside the region at which
// the part overlaps no placed part.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "geo/algo/minkowski2d.hpp"
#include "geo/algo/nest2d/collision.hpp"
#include "geo/algo/nest2d/nfp.hpp"
#include "geo/algo/nest2d/occupancy.hpp"
#include "geo/algo/nest2d/placement.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo::nest2d {

namespace poly = geo::shape::polygon;

void poll_cancel(const NestTuning& tuning) {
  if (tuning.cancel_check && tuning.cancel_check()) throw lib::TolvikError(lib::ErrorKind::Cancelled);
}

namespace {

constexpr double kOverlapArea = 10.0;  // Clipper2 area units: touching is no overlap

double score(Point c) noexcept { return c.y * 100.0 + c.x; }

struct Derived {
  Polygons world;  // the region in world coordinates
  Rect part_box;
  Rect region_box;
  Rect query_box;
};

Derived derive(const SearchInput& in) {
  Derived d;
  d.world = poly::translate_polygons(in.ifp_polygons, in.sheet_world_offset.x, in.sheet_world_offset.y);
  d.part_box = poly::get_polygon_group_bounds(in.part_polygons);
  d.region_box = poly::get_polygon_group_bounds(d.world);
  const double w = d.part_box.x_max - d.part_box.x_min;
  const double h = d.part_box.y_max - d.part_box.y_min;
  const double s = in.tuning.spacing;
  d.query_box = {d.region_box.x_min - w - s, d.region_box.y_min - h - s, d.region_box.x_max + w + s,
                 d.region_box.y_max + h + s};
  // Below the score floor nothing is valid: neither lattice points nor the
  // placed parts there need looking at.
  if (in.accel && std::isfinite(in.accel->score_floor)) {
    const double y_low = (in.accel->score_floor - d.region_box.x_max) / 100.0;
    if (y_low > d.region_box.y_min) {
      d.region_box.y_min = std::min(y_low, d.region_box.y_max);
      d.query_box.y_min = d.region_box.y_min - h - s;
    }
  }
  return d;
}

// The step of the candidate lattices: a fraction of the part's smaller side,
// so the search is the same whatever the units, coarsened where the region
// would hold too many lattice points for the part's size.
double search_step(const Derived& d) {
  constexpr double frac = 0.25;
  constexpr double cap = 4000.0;
  const double w = d.part_box.x_max - d.part_box.x_min;
  const double h = d.part_box.y_max - d.part_box.y_min;
  const double rw = d.region_box.x_max - d.region_box.x_min;
  const double rh = d.region_box.y_max - d.region_box.y_min;
  double step = std::min(w, h) * frac;
  const double floor_step = std::sqrt(std::max(rw * rh, 0.0) / cap);
  if (!(step >= floor_step)) step = floor_step;
  if (!(step > 0.0) || !std::isfinite(step)) step = std::max({w, h, rw, rh, 1.0});
  return step;
}

// The distance filter of the candidates: the curve tolerance's for a caller
// of the search, a fraction of the part's smaller side for place_parts (the
// same layout whatever the units).
Candidates filter_near(const Candidates& c, double curve_tolerance, const SearchInput& in, const Derived& d) {
  if (!in.accel) return filter_dist(c, curve_tolerance);
  constexpr double frac = 1.0 / 64.0;
  const double side = std::min(d.part_box.x_max - d.part_box.x_min, d.part_box.y_max - d.part_box.y_min);
  return filter_candidates_multi_resolution(c, side > 0.0 && std::isfinite(side) ? side * frac : 0.0);
}

// Every step over the region box, rows bottom to top (the step is not
// rounded up to a unit, unlike generate_grid_candidates).
Candidates lattice(const Rect& r, double step) {
  Candidates out;
  if (!(r.x_min <= r.x_max && r.y_min <= r.y_max)) return out;
  const double nx = std::floor((r.x_max - r.x_min) / step) + 1.0;
  const double ny = std::floor((r.y_max - r.y_min) / step) + 1.0;
  lib::require_count_at_most(nx * ny, kMaxCandidates, "candidate count");
  out.reserve(static_cast<std::size_t>(nx * ny));
  for (double j = 0; j < ny; ++j)
    for (double i = 0; i < nx; ++i) out.push_back({r.x_min + i * step, r.y_min + j * step});
  return out;
}

// Whether the part shifted to c overlaps a placed part: certain overlaps from
// the covered cells first, then the exact three-level test on the parts the
// grid returns, with their bounds taken from place_parts.
bool overlaps_at(Point c, const SearchInput& in, const Rect& P) {
  const SearchAccel* a = in.accel;
  if (a && a->occupancy->hits(*a->samples, c, a->bit)) return true;
  const Polygons shifted = poly::translate_polygons(in.part_polygons, c.x, c.y);
  const Polygons hulls = poly::translate_polygons(in.part_hulls, c.x, c.y);
  Rect box{P.x_min + c.x, P.y_min + c.y, P.x_max + c.x, P.y_max + c.y};
  if (!a)
    return does_any_overlap_hierarchical_grid(shifted, hulls, in.placed_polys_list, in.placed_hulls_list, in.grid, box,
                                              kOverlapArea);
  if (shifted.empty()) return false;
  if (!std::isfinite(box.x_min)) box = poly::get_polygon_group_bounds(shifted);
  for (const std::size_t k : in.grid.query(box)) {
    if (k >= in.placed_polys_list.size() || in.placed_polys_list[k].empty()) continue;
    if (overlaps_placed_part(shifted, hulls, box, in.placed_polys_list[k], (*a->placed_boxes)[k],
                             in.placed_hulls_list, k, kOverlapArea))
      return true;
  }
  return false;
}

// Whether the part shifted to c stays inside the sheet of the search, to the
// rounding of the fixed-point grid.
bool inside_sheet(Point c, const SearchInput& in, const Rect& P) {
  const SearchAccel* a = in.accel;
  if (!a || !a->sheet) return true;
  const Rect s = poly::get_polygon_bounds(*a->sheet);
  constexpr double kSlack = 1e-6;
  if (P.x_min + c.x < s.x_min - kSlack || P.y_min + c.y < s.y_min - kSlack || P.x_max + c.x > s.x_max + kSlack ||
      P.y_max + c.y > s.y_max + kSlack)
    return false;
  if (a->sheet_is_rect) return true;
  for (const auto& ring : in.part_polygons) {
    if (ring.size() < 3) continue;
    const Polygon moved = poly::translate_polygon(ring, c.x, c.y);
    double outside = 0.0;
    for (const auto& piece : poly::get_polygons_difference(moved, *a->sheet)) outside += poly::get_polygon_area(piece);
    // A part that fits exactly may stand out by the slack along its edges.
    if (outside > std::max(1e-9 * std::max(1.0, poly::get_polygon_area(moved)), kSlack * poly::get_polygon_perimeter(moved)))
      return false;
  }
  return true;
}

// The valid candidate of lowest score, the first in list order among equals.
// Candidates are taken by ascending (score, list index), in blocks of growing
// size picked by selection and then sorted: every candidate scoring below the
// answer is tested as in a scan of the sorted list, so the result is the same,
// and the candidates beyond the answer's block are never sorted or tested.
std::optional<Point> evaluate_candidates(const Candidates& candidates, const Polygons& world, const SearchInput& in,
                                         const Rect& P) {
  std::vector<std::pair<double, std::size_t>> keys;
  keys.reserve(candidates.size());
  const double floor = in.accel ? in.accel->score_floor : -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double s = score(candidates[i]);
    if (s < std::numeric_limits<double>::infinity() && !(s < floor)) keys.emplace_back(s, i);
  }
  const auto first = keys.begin();
  for (std::size_t done = 0, block = 256; done < keys.size(); block *= 2) {
    const std::size_t end = std::min(keys.size(), done + block);
    const auto lo = first + static_cast<std::ptrdiff_t>(done);
    const auto hi = first + static_cast<std::ptrdiff_t>(end);
    if (end < keys.size()) std::nth_element(lo, hi, keys.end());
    std::sort(lo, hi);
    for (auto it = lo; it != hi; ++it) {
      if ((it - lo) % 16 == 0) poll_cancel(in.tuning);
      const Point c = candidates[it->second];
      bool inside = false;
      for (const auto& ring : world)
        if (poly::is_point_in_polygon(ring, c.x, c.y)) {
          inside = true;
          break;
        }
      if (inside && !overlaps_at(c, in, P) && inside_sheet(c, in, P)) return c;
    }
    done = end;
  }
  return std::nullopt;
}

std::vector<Polygons> get_nearby_parts(const SpatialGrid& grid, const Rect& query,
                                       const std::vector<Polygons>& placed) {
  std::vector<Polygons> out;
  for (const std::size_t k : grid.query(query))
    if (k < placed.size()) out.push_back(placed[k]);
  return out;
}

}  // namespace

namespace {

// The candidates of the scored search over the region box d.region_box.
Candidates scored_candidates(const SearchInput& in, const Derived& d) {
  Candidates c;
  for (const auto& ring : d.world)
    for (const Point p : ring)
      if (p.y >= d.region_box.y_min && p.y <= d.region_box.y_max) c.push_back(p);
  const double step = search_step(d);
  const Candidates sweep = generate_bottom_left_candidates(d.region_box, d.part_box, step);
  c.insert(c.end(), sweep.begin(), sweep.end());
  const Candidates grid = lattice(d.region_box, step);
  c.insert(c.end(), grid.begin(), grid.end());
  if (!in.placed_polys_list.empty()) {
    const Point corner{d.part_box.x_min, d.part_box.y_min};
    const std::vector<Polygons> nearby = get_nearby_parts(in.grid, d.query_box, in.placed_polys_list);
    // The driver takes the vertices of the parts near the region only; the
    // others give positions off the region or below the floor.
    for (const auto& group : in.accel ? nearby : in.placed_polys_list)
      for (const auto& ring : group)
        for (const Point v : ring) c.push_back(v - corner);
    if (!nearby.empty()) {
      const Candidates around = generate_perimeter_candidates(nearby, d.part_box, in.tuning.spacing);
      c.insert(c.end(), around.begin(), around.end());
    }
  }
  return c;
}

}  // namespace

std::optional<Point> find_valid_position_scored(const SearchInput& in) {
  if (in.ifp_polygons.empty() || in.part_polygons.empty()) return std::nullopt;
  const Derived d = derive(in);
  if (!in.accel)
    return evaluate_candidates(filter_near(scored_candidates(in, d), in.tuning.curve_tolerance, in, d), d.world, in,
                               d.part_box);
  // place_parts searches upward in bands of growing height: the lowest valid
  // position mostly lies in the first, and the lattices of a large sheet are
  // then never built for a small part.
  const double h = d.part_box.y_max - d.part_box.y_min;
  const double w = d.part_box.x_max - d.part_box.x_min;
  double band = 4.0 * std::max({h, w, 1e-9 * (d.region_box.y_max - d.region_box.y_min)});
  for (double y0 = d.region_box.y_min; y0 <= d.region_box.y_max; band *= 2.0) {
    Derived b = d;
    b.region_box.y_min = y0;
    b.region_box.y_max = std::min(d.region_box.y_max, y0 + band);
    b.query_box.y_min = b.region_box.y_min - h - in.tuning.spacing;
    b.query_box.y_max = b.region_box.y_max + h + in.tuning.spacing;
    Candidates c = scored_candidates(in, b);
    const bool last = b.region_box.y_max >= d.region_box.y_max;
    std::erase_if(c, [&](Point p) { return p.y < b.region_box.y_min || (!last && p.y >= b.region_box.y_max); });
    if (auto p = evaluate_candidates(filter_near(c, in.tuning.curve_tolerance, in, b), d.world, in, d.part_box))
      return p;
    if (last) break;
    y0 = b.region_box.y_max;
  }
  return std::nullopt;
}

namespace {

// The no-fit polygon of placed ring qi of part k and ring ai of the part
// being placed, through the driver's cache when it has one.
Polygons cached_nfp(const SearchInput& in, std::size_t k, std::size_t qi, std::size_t ai) {
  const Polygon& q = in.placed_polys_list[k][qi];
  const Polygon& a = in.part_polygons[ai];
  const SearchAccel* acc = in.accel;
  if (!acc || !acc->nfp_cache || !acc->placed_outline || k >= acc->placed_outline->size())
    return no_fit_polygon(q, a, in.tuning.cancel_check);
  const Point t = (*acc->placed_position)[k];
  const bool hulls = acc->exact_nfp_budget > 0 && q.size() * a.size() > acc->exact_nfp_budget;
  const auto key = std::make_tuple((*acc->placed_outline)[k], qi, acc->part_outline, ai, hulls);
  auto it = acc->nfp_cache->find(key);
  if (it == acc->nfp_cache->end()) {
    const Polygon local = poly::translate_polygon(q, -t.x, -t.y);
    Polygons rings;
    if (hulls) {
      // The hull of a's points keeps its first vertex only when that vertex
      // is a hull vertex: shift to a's own first vertex explicitly.
      const Polygon ha = poly::get_polygon_convex_hull(a);
      rings = minkowski2d::get_no_fit_polygon(poly::get_polygon_convex_hull(local), ha);
      const Point shift = a.front() - ha.front();
      rings = poly::translate_polygons(rings, shift.x, shift.y);
    } else {
      rings = no_fit_polygon(local, a, in.tuning.cancel_check);
    }
    it = acc->nfp_cache->emplace(key, std::move(rings)).first;
  }
  return poly::translate_polygons(it->second, t.x, t.y);
}

}  // namespace

std::optional<Point> find_valid_position_nfp(const SearchInput& in) {
  if (in.ifp_polygons.empty() || in.part_polygons.empty() || in.placed_polys_list.empty()) return std::nullopt;
  const Derived d = derive(in);
  const Rect& P = d.part_box;
  const Rect& I = d.region_box;
  const double s = in.tuning.spacing;

  Candidates corners;
  Polygons clips;
  for (const std::size_t k : in.grid.query(d.query_box)) {
    if (k >= in.placed_polys_list.size()) continue;
    poll_cancel(in.tuning);
    const Polygons& placed = in.placed_polys_list[k];
    const Rect G = poly::get_polygon_group_bounds(placed);
    corners.push_back({G.x_min - P.x_max - s, G.y_min - P.y_max - s});
    corners.push_back({G.x_max - P.x_min + s, G.y_min - P.y_max - s});
    corners.push_back({G.x_max - P.x_min + s, G.y_max - P.y_min + s});
    corners.push_back({G.x_min - P.x_max - s, G.y_max - P.y_min + s});
    // compute_nfp_clips_for_placed: the translations at which the part comes
    // too close to a placed polygon whose reach touches the region box.
    for (std::size_t qi = 0; qi < placed.size(); ++qi) {
      const Polygon& q = placed[qi];
      const Rect Q = poly::get_polygon_bounds(q);
      for (std::size_t ai = 0; ai < in.part_polygons.size(); ++ai) {
        const Polygon& a = in.part_polygons[ai];
        const Rect A = poly::get_polygon_bounds(a);
        const double dx = A.x_max - A.x_min;
        const double dy = A.y_max - A.y_min;
        if (!(Q.x_max + dx + s >= I.x_min && Q.y_max + dy + s >= I.y_min && I.x_max >= Q.x_min - dx - s &&
              I.y_max >= Q.y_min - dy - s))
          continue;
        poll_cancel(in.tuning);
        const Point first = a.empty() ? Point{} : a.front();
        for (auto ring : cached_nfp(in, k, qi, ai)) {
          for (Point& p : ring) p = p - first;
          if (s > 0.0) {
            for (auto& grown : poly::offset_polygon(ring, poly::JoinStyle::Miter, s)) clips.push_back(std::move(grown));
          } else if (ring.size() >= 3) {
            clips.push_back(std::move(ring));
          }
        }
      }
    }
  }

  // compute_valid_regions: the region's rings stay separate rings of the subject.
  Polygons regions;
  bool any_ring = false;
  for (const auto& ring : d.world) any_ring = any_ring || ring.size() >= 3;
  if (any_ring) {
    if (clips.empty()) {
      regions = d.world;
    } else {
      regions = poly::get_polygons_group_difference(d.world, clips);
      if (regions.empty()) regions = d.world;
    }
  }

  // build_nfp_candidates
  Candidates c = corners;
  for (const auto& ring : regions) c.insert(c.end(), ring.begin(), ring.end());
  for (const auto& ring : d.world) c.insert(c.end(), ring.begin(), ring.end());
  // A NaN score sorts last, so the order stays a strict weak one.
  auto key = [](Point p) {
    const double v = score(p);
    return std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
  };
  std::stable_sort(c.begin(), c.end(), [&](Point a, Point b) { return key(a) < key(b); });
  return evaluate_candidates(filter_near(c, in.tuning.curve_tolerance, in, d), d.world, in, P);
}

std::optional<Point> find_valid_position(const SearchInput& in) {
  if (auto p = find_valid_position_scored(in)) return p;
  return find_valid_position_nfp(in);
}

Point refine_position(const SearchInput& in, Point p) {
  // The vertices of the region minus the no-fit polygons of the parts just
  // below p are the positions at which the part touches them, which the
  // lattices only come near.
  const Rect part = poly::get_polygon_group_bounds(in.part_polygons);
  const double h = part.y_max - part.y_min;
  const Point o = in.sheet_world_offset;
  const Rect region = poly::get_polygon_group_bounds(in.ifp_polygons);
  const double top = p.y - o.y;
  const double bottom = std::max(region.y_min, top - h);
  if (!(top > bottom)) return p;
  // Across a few part sizes either side: the cost stays that of the parts
  // around p however wide the sheet.
  const double reach = 4.0 * std::max(h, part.x_max - part.x_min);
  const double left = std::max(region.x_min, p.x - o.x - reach);
  const double right = std::min(region.x_max, p.x - o.x + reach);
  const Polygons window{{{left, bottom}, {right, bottom}, {right, top}, {left, top}}};
  const Polygons clipped = poly::get_polygons_group_intersection(in.ifp_polygons, window);
  if (clipped.empty()) return p;
  const SearchInput below{clipped, in.part_polygons, in.part_hulls, in.placed_polys_list, in.placed_hulls_list,
                          in.grid, in.sheet_world_offset, in.tuning, in.accel};
  const std::optional<Point> q = find_valid_position_nfp(below);
  return q && score(*q) < score(p) ? *q : p;
}

}  // namespace tolvik::geo::algo::nest2d
