#pragma once
// Greedy nesting: candidate positions, the position search, layout fitness and
// the driver that places parts on sheets, largest first, lowest position wins.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <optional>
#include <utility>
#include <vector>

#include "geo/algo/spatial_grid.hpp"
#include "geo/types.hpp"

namespace tolvik::geo::algo::nest2d {

using spatial_grid2d::SpatialGrid;

struct PartDesc {
  Polygons polygons;
  Polygons hulls;  // may be empty
};

struct SheetDesc {
  Polygon polygon;  // sheet-local coordinates
  Point offset;     // world position of the local origin
};

struct PlacedPart {
  Polygons polygons;  // world coordinates
  Polygons hulls;
  std::size_t part_index = 0;
  std::size_t rotation_index = 0;
  Point position;
};

struct NestResult {
  std::vector<PlacedPart> placements;
  std::vector<std::size_t> unused_part_indices;
  std::size_t sheet_index = 0;
  double fitness = 0.0;
};

struct NestTuning {
  double spacing = 1.0;
  double min_area = 1.0;  // carried along; the search uses its own threshold
  double curve_tolerance = 0.5;
  // Polled between candidate batches; true stops the search with the
  // Cancelled error (a host's Ctrl-C). Empty: never.
  std::function<bool()> cancel_check;
};

// Throws lib::TolvikError Cancelled when the tuning's check says so.
void poll_cancel(const NestTuning& tuning);

using Candidates = std::vector<Point>;

// Above this many candidates a generator raises lib::ValueError instead of
// exhausting memory on a tiny step or a huge box.
inline constexpr double kMaxCandidates = 4'000'000;

// ---- Candidate positions ----------------------------------------------------

// Part-sized cells plus step over the inner-fit box, rows bottom to top. The
// step must be positive and finite and both boxes finite (lib::ValueError).
Candidates generate_bottom_left_candidates(const Rect& ifp_bounds, const Rect& part_bounds, double step);
// Every max(spacing, 1) over the inner-fit box; the box must be finite.
Candidates generate_grid_candidates(const Rect& ifp_bounds, double spacing);
// Eight positions beside each placed group that has a polygon.
Candidates generate_perimeter_candidates(const std::vector<Polygons>& placed_groups, const Rect& part_bounds,
                                         double spacing);
// Drops each candidate closer than min_dist to the kept point of a neighbouring cell.
Candidates filter_candidates_multi_resolution(const Candidates& candidates, double min_dist);
Candidates filter_dist(const Candidates& candidates, double curve_tolerance);

// ---- Position search ----------------------------------------------------------

class Occupancy;

// What place_parts knows beyond the search arguments, to reject positions
// early: the covered cells of its sheet, the inner points of the part being
// placed, which cell bit applies, and the bounds of every placed part. The
// grid must hold placed part k under the bounds of placed_polys_list[k] and
// placed_hulls_list must be empty or as long as placed_polys_list.
// No-fit polygons of outline pairs, in the placed outline's own frame: a
// placed part is its outline moved by its position, so the rings of one pair
// serve every copy. Keys: (placed outline, its ring, part outline, its ring,
// whether of the rings' convex hulls).
using NfpCache = std::map<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t, bool>, Polygons>;

struct SearchAccel {
  const Occupancy* occupancy = nullptr;
  const std::vector<Point>* samples = nullptr;
  std::uint8_t bit = 0;
  const std::vector<Rect>* placed_boxes = nullptr;
  // The sheet in world coordinates: a position must keep the part inside it
  // (a region ring may reach beyond the sheet). None: not checked.
  const Polygon* sheet = nullptr;
  bool sheet_is_rect = false;
  // No position of a lower score (world y * 100 + x) is valid: the same
  // outline found none below it earlier, and parts were only added since.
  double score_floor = -std::numeric_limits<double>::infinity();
  // When set: the outline id and position of every placed part, the id of the
  // part being placed, and the cache the no-fit polygons go through.
  NfpCache* nfp_cache = nullptr;
  const std::vector<std::size_t>* placed_outline = nullptr;
  const std::vector<Point>* placed_position = nullptr;
  std::size_t part_outline = 0;
  // Above this product of vertex counts the no-fit polygon of the two rings'
  // convex hulls stands in (it covers the exact one); 0: always exact.
  std::size_t exact_nfp_budget = 0;
};

struct SearchInput {
  const Polygons& ifp_polygons;  // sheet-local
  const Polygons& part_polygons;
  const Polygons& part_hulls;
  const std::vector<Polygons>& placed_polys_list;  // world
  const std::vector<Polygons>& placed_hulls_list;
  const SpatialGrid& grid;
  Point sheet_world_offset;
  NestTuning tuning;
  const SearchAccel* accel = nullptr;  // none from Python
};

std::optional<Point> find_valid_position_scored(const SearchInput& in);
std::optional<Point> find_valid_position_nfp(const SearchInput& in);
std::optional<Point> find_valid_position(const SearchInput& in);
// A position of lower score than p found by the no-fit-polygon search in a
// band one part high below p, or p itself.
Point refine_position(const SearchInput& in, Point p);

// ---- Fitness ----------------------------------------------------------------

// Lower is better; +infinity for no placement or no area.
double calculate_fitness(const std::vector<Polygons>& polygon_groups, const std::vector<double>& rotations,
                         const std::vector<std::size_t>& sheet_indices, std::size_t num_parts);

// ---- Driver -------------------------------------------------------------------

// A true flag mirrors part i about its bounding-box centre (flips_h in x,
// flips_v in y) before its rotation. One result per sheet, none when parts or
// sheets is empty. `order` lists part indices to place first, in that order;
// the parts it leaves out follow, largest first (empty: largest first). An
// index out of range or listed twice is a lib::ValueError.
std::vector<NestResult> place_parts(const std::vector<PartDesc>& parts, const std::vector<SheetDesc>& sheets,
                                    const std::vector<double>& rotations, const std::vector<bool>& flips_h,
                                    const std::vector<bool>& flips_v, const NestTuning& tuning,
                                    const std::vector<std::size_t>& order = {});

}  // namespace tolvik::geo::algo::nest2d
