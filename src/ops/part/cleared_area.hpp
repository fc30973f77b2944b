#pragma once
// The record of material already removed from one face: fragment rings that
// together form one polygon group (non-zero rule), a spatial grid over their
// boxes, the open batch of tool moves and the caches of the clearing queries.
//
// Queries take the record as const and fill caches behind one mutex each (no
// operation holds two); changes need exclusive access.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "geo/algo/engagement.hpp"
#include "geo/algo/spatial_grid.hpp"
#include "geo/types.hpp"
#include "ops/part/crescent.hpp"
#include "ops/part/stock_region.hpp"

namespace tolvik::geo::shape::polygon {
class SignedBoundaryDistance;
}

namespace tolvik::ops::part::cleared_area {

using geo::Point;
using geo::Polygon;
using geo::Polygons;
using geo::algo::engagement::Engagement;
using geo::algo::spatial_grid2d::SpatialGrid;
using stock_region::StockRegion;

struct SweepCacheSlot {
  Point c1, c2;
  double radius = 0.0;
  double total = 0.0;
  double left = 0.0;
  std::uint64_t stamp = 0;
  bool valid = false;
};

// The fragments near `center` (grid cells of the square of half-side radius),
// copied clipped to the box center +- 3 radius, which holds the disk of every
// step up to 2 radius long; longer steps read the fragments whole.
struct NearbyCache {
  Polygons clipped;
  Point center;
  double radius = 0.0;
  // Block bounds of the long fragments (crescent::index_ring_blocks), one per
  // fragment, made at the first clip and handed on from cache to cache until
  // the fragments change and the nearby cache is dropped.
  std::shared_ptr<const std::vector<crescent::RingBlocks>> blocks;
  // Per clipped ring: whether its fragment runs counter-clockwise.
  std::vector<char> ccw;
};

// The nearby clips of the last few step starts, the latest first: a fallback
// sweep and a resume probe return to their start between probes from other
// points.
inline constexpr std::size_t kNearbySlots = 8;
using NearbyCaches = std::vector<std::shared_ptr<const NearbyCache>>;

struct ActionableCacheEntry {
  double inset_distance = 0.0;
  std::uint64_t generation = 0;
  double value = 0.0;
};

inline constexpr std::size_t kSweepSlots = 8;
// No generation: the splice log is not kept, the tiles not yet made.
inline constexpr std::uint64_t kNoSpliceLog = ~std::uint64_t{0};

// The tiles behind remaining_area (cleared_area_remaining.cpp).
struct RemainingTiles;
// The stock as the splice clips with it (cleared_area_splice.cpp).
struct SpliceStock;

struct SweepCache {
  std::array<SweepCacheSlot, kSweepSlots> slots{};
  std::uint64_t clock = 0;
};

// The union of all fragments. Added pieces are queued and united with it when
// it is next read, so a run of additions costs one union instead of one each.
struct UnionCache {
  std::optional<Polygons> united;
  Polygons pending;
};

// The last frontier asked for, with what it was computed from: the search
// for a resume asks the same one from several strategies, and again after
// each travel that could not be routed, while the record stays unchanged.
// The clipped union is kept apart from its simplifications (the routing asks
// with another tolerance than the resume search); a ring the next generation
// clips alike is simplified alike, and its simplification is taken over.
struct FrontierSimplified {
  double tol = 0.0;
  std::shared_ptr<const Polygons> rings;
  // Per clipped ring: its simplification's place in `rings`, or -1 (dropped).
  std::vector<std::int32_t> of;
};

struct FrontierCache {
  std::uint64_t generation = 0;
  Polygon boundary;
  Polygons islands;
  std::shared_ptr<const Polygons> clipped;
  // The latest tolerance first.
  std::array<FrontierSimplified, 2> simplified;
  // The same of the generation before, for the rings it clipped alike.
  std::shared_ptr<const Polygons> clipped_before;
  std::array<FrontierSimplified, 2> simplified_before;
  bool valid = false;
};

// A value behind its own lock.
template <class T>
struct Locked {
  mutable std::mutex mutex;
  mutable T value{};
};

// The region inset by `distance` and its area (compute_inset_region of the
// boundary and islands), memoised by exact value: a clearing run and the
// envelope queries of its record ask for the same tool-centre region.
std::pair<Polygons, double> inset_region_with_area(const Polygon& boundary, const Polygons& islands,
                                                   double distance);

class ClearedArea {
 public:
  ClearedArea();
  static ClearedArea with_fragments(const Polygons& initial);
  // Copies keep fragments, batch state and generation; caches start empty.
  ClearedArea(const ClearedArea& other);
  ClearedArea(ClearedArea&& other) noexcept;
  ClearedArea& operator=(ClearedArea&& other) noexcept;
  ClearedArea& operator=(const ClearedArea& other);

  // ---- record and caches ----
  void set_fragments(Polygons fragments);
  void rebuild_grid();
  void clear_sweep_cache();
  std::uint64_t generation_value() const { return generation.load(); }

  // ---- cutting, batches, compaction ----
  void cut(const Polygons& pieces);
  Polygons cut_fast(const Polygons& pieces);
  void expand(const std::vector<Point>& polyline, double radius);
  void expand_step(Point prev, Point next, double radius);
  void union_swept(Polygons swept);
  void begin_batch();
  // Without an open batch: lib::Panic.
  void expand_batched(Point prev, Point next, double radius);
  void commit_batch();
  void commit_batch_local();
  void apply_local_merge(const Polygons& pieces);
  void update_fragments_union(const Polygons& pieces);
  void compact_if_needed_threshold(const StockRegion& region, double tol, std::uint64_t threshold);
  void compact_if_needed(const StockRegion& region, double tol);
  // compact_if_needed_threshold for a loop that compacts after each of its
  // batches: the same compacted record (up to rounding, and the band that the
  // one-sided simplification forgets), from one whole-record boolean instead
  // of three; the union of the compacted record is left to its next reader.
  void compact_batched(const StockRegion& region, double tol, std::uint64_t threshold);
  // commit_batch_local then compact_batched, for a loop that compacts after
  // each batch: once a compaction has left the record clean, only the record
  // near the batch is united, clipped and simplified, and the rest of its
  // rings is kept as it is (the whole record when the splice cannot be made).
  void commit_batch_compacted(const StockRegion& region, double tol, std::uint64_t threshold);
  // commit_batch_local for such a loop: the batch is united with the record
  // near it, and the next commit_batch_compacted compacts that part too.
  void commit_batch_spliced();
  std::optional<Polygons> take_batch_swept();
  // The windows outside which the fragments are as they were at generation
  // `since` (the splices made after it); nothing when another change may
  // have come after it.
  std::optional<std::vector<geo::Rect>> changed_since(std::uint64_t since) const;

  // ---- derived regions and engagement ----
  Polygons stock(const StockRegion& region) const;
  // The same rings, shared with the memo that keeps them: a caller that only
  // reads them spares the copy.
  std::shared_ptr<const Polygons> stock_shared(const StockRegion& region) const;
  Polygons frontier(const StockRegion& region, double simplify_tol) const;
  // The same rings, shared with the cache that keeps them.
  std::shared_ptr<const Polygons> frontier_shared(const StockRegion& region, double simplify_tol) const;
  Polygons envelope(const StockRegion& region, double tool_radius) const;
  void set_envelope_cache(Polygons envelope);
  Polygons bites(const StockRegion& region, double step_over, double tool_radius, double simplify_tol) const;
  Polygons remaining(const StockRegion& region) const;
  double remaining_area(const StockRegion& region) const;
  double actionable_remaining(const StockRegion& region, double inset_distance) const;
  std::vector<const Polygon*> query_window(double x_min, double y_min, double x_max, double y_max) const;
  double get_angular_engagement(Point center, double radius) const;
  // get_signed_boundary_distance of the fragments at p, from an edge grid
  // made once per change of the fragments: a loop asks it at every step.
  double signed_distance(Point p) const;
  // The edge grid signed_distance reads (made now if it is not yet), for a
  // caller that asks it many points itself; valid while the fragments stay unchanged.
  std::shared_ptr<const geo::shape::polygon::SignedBoundaryDistance> distance_index() const;
  // signed_distance(p) where the record's boundary passes within `radius`
  // of p; elsewhere a value of the same sign and at least `radius` in size.
  // Read from the fragments near p that the steps from p read (the nearby
  // cache), not from an edge grid of the whole record.
  double signed_distance_near(Point p, double radius) const;
  std::vector<Engagement> path_engagement(const std::vector<Point>& path, double radius) const;
  std::pair<double, double> cut_area_split(Point c1, Point c2, double radius) const;
  double cut_area(Point c1, Point c2, double radius) const;
  double total_area() const;
  // A copy of the union of all fragments (from the union cache).
  Polygons united() const;

  Polygons fragments;
  SpatialGrid grid;
  std::vector<Point> batch_points;
  Locked<SweepCache> sweep_cache;
  // Shared read-only with the queries that use it.
  Locked<NearbyCaches> nearby_cache;
  Locked<UnionCache> union_cache;
  Locked<std::optional<double>> remaining_area_cache;
  // Under remaining_area_cache's lock: the cleared area of each tile of the
  // last region asked for, kept across changes of the fragments.
  mutable std::shared_ptr<RemainingTiles> remaining_tiles;
  Locked<std::optional<ActionableCacheEntry>> actionable_cache;
  Locked<std::optional<Polygons>> envelope_cache;
  // The edge grid of signed_distance over `fragments`, dropped with the sweep cache.
  Locked<std::shared_ptr<const geo::shape::polygon::SignedBoundaryDistance>> distance_cache;
  Locked<FrontierCache> frontier_cache;
  double grid_cell_size = 10.0;
  double batch_radius = 0.0;
  std::atomic<std::uint64_t> generation{0};
  bool batch_active = false;

 private:
  void reset_derived_caches();
  // The batch spliced in (after the windows earlier splices left uncompacted,
  // when compacting); false when the caller must take the whole record.
  bool commit_spliced(const Polygons& swept, const StockRegion* region, double tol);
  // One window around `around`: the record inside it replaced by its union
  // with `swept` (clipped to the stock and simplified when a region is given).
  bool splice(const Polygons& swept, const geo::Rect& around, const StockRegion* region, double tol,
              geo::Rect& window);
  // The spliced rings into the places of the consumed ones, the grid moved along.
  void place(const std::vector<std::size_t>& consumed, const std::vector<geo::Rect>& boxes,
             std::vector<Polygon>& rings, const std::vector<std::size_t>& sources);
  const SpliceStock& splice_stock(const StockRegion& region) const;
  // The nearby cache of centre c1 and `radius`, made when missing.
  std::shared_ptr<const NearbyCache> nearby(Point c1, double radius) const;
  // Set by a compaction or a splice; any other change of the fragments clears it.
  bool clean_ = false;
  // Set by a compaction that clipped the whole record to the stock of
  // within_of_ (the splice stock it was made for); kept by the splices, which
  // clip their windows to it, cleared with clean_. With no window left
  // uncompacted the record is then its own union within that stock.
  bool within_stock_ = false;
  std::shared_ptr<const SpliceStock> within_of_;
  // Whether the fragments are, as a region, their union clipped to the stock
  // of `region`, but for the windows spliced since the last compaction.
  bool is_union_within_stock(const StockRegion& region) const;
  // After a compaction that clipped the whole record to the stock of `region`.
  void mark_within_stock(const StockRegion& region);
  // Windows spliced without compaction since the last compaction.
  std::vector<geo::Rect> dirty_;
  mutable std::shared_ptr<const SpliceStock> splice_stock_;
  // The windows spliced since generation splice_log_start_, each with the
  // generation it made: the fragments changed only inside them since then.
  std::vector<std::pair<std::uint64_t, geo::Rect>> splice_log_;
  std::uint64_t splice_log_start_ = kNoSpliceLog;
  // total_area for the generation it was computed at (asked several times a
  // step; the fragments change once a batch).
  mutable std::atomic<std::uint64_t> total_generation_{~std::uint64_t{0}};
  mutable std::atomic<double> total_value_{0.0};
  // Compaction's second half: `clipped` simplified one-sided becomes the fragments.
  void replace_by_compacted(const Polygons& clipped, double tol);
  // Under the union lock: the cached union with its queued pieces united,
  // computed and stored when missing.
  const Polygons& union_locked() const;
  // Under the remaining-area lock: the area of the fragments inside the stock
  // `s` of `region` (the non-zero fill of each, rings of at least 3 points).
  double cleared_in_stock_locked(const StockRegion& region, const Polygons& s) const;
  // The same from tiles already made for `region`, brought up to the record.
  double cleared_in_tiles_locked(RemainingTiles& tiles) const;
  // remaining_area from those tiles and the stock area they keep; false
  // (nothing set) when there are none for `region` or no fragments.
  bool remaining_from_tiles_locked(const StockRegion& region, double& result) const;
  // The united fragments clipped to the region's stock (all of them without a boundary).
  Polygons union_within_stock(const StockRegion& region) const;
  // The same region, from the record itself where compaction left it clipped.
  Polygons clipped_union(const StockRegion& region) const;
  // Under the union lock: the cached union (queued pieces united), or the
  // fragments when none is cached.
  const Polygons& union_or_fragments_locked() const;
};

}  // namespace tolvik::ops::part::cleared_area
