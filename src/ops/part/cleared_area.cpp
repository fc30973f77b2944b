// The record itself: construction, copies, replacement of the fragments, the
// grid and the cache resets.
#include "ops/part/cleared_area.hpp"

#include "geo/shape/polygon.hpp"
#include "geo/shape/ring_grid.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::part::cleared_area {

namespace polygon = geo::shape::polygon;

// Set in the body because grid_cell_size is declared after grid and has no value yet while grid is
// initialised.
ClearedArea::ClearedArea() { grid.cell_size = grid_cell_size; }

ClearedArea ClearedArea::with_fragments(const Polygons& initial) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::with_fragments");
  ClearedArea area;
  for (const Polygon& ring : initial) {
    if (ring.size() < 3) continue;
    // The key is the size before the push, so it equals the ring's place in fragments even after
    // skipped rings.
    area.grid.insert(area.fragments.size(), polygon::get_polygon_bounds(ring));
    area.fragments.push_back(ring);
  }
  return area;
}

ClearedArea::ClearedArea(const ClearedArea& other)
    : fragments(other.fragments),
      batch_points(other.batch_points),
      grid_cell_size(other.grid_cell_size),
      batch_radius(other.batch_radius),
      generation(other.generation.load()),
      batch_active(other.batch_active) {
  // The splice flags and log are not copied: the copy does not count as compacted until a change
  // of its own makes it so.
  rebuild_grid();
}

ClearedArea::ClearedArea(ClearedArea&& other) noexcept
    : fragments(std::move(other.fragments)),
      grid(std::move(other.grid)),
      batch_points(std::move(other.batch_points)),
      grid_cell_size(other.grid_cell_size),
      batch_radius(other.batch_radius),
      generation(other.generation.load()),
      batch_active(other.batch_active) {
  // The grid refers to the fragments that moved away.
  other.distance_cache.value.reset();
}

ClearedArea& ClearedArea::operator=(ClearedArea&& other) noexcept {
  if (this == &other) return *this;
  fragments = std::move(other.fragments);
  grid = std::move(other.grid);
  batch_points = std::move(other.batch_points);
  grid_cell_size = other.grid_cell_size;
  batch_radius = other.batch_radius;
  generation.store(other.generation.load());
  batch_active = other.batch_active;
  // The generation taken over may equal the one an old cache entry was stamped with, so a stamp
  // alone could not expose it; the entries are dropped outright. No mutex is taken, so neither
  // record may be in use elsewhere.
  sweep_cache.value = {};
  nearby_cache.value.clear();
  union_cache.value = {};
  remaining_area_cache.value.reset();
  remaining_tiles.reset();
  actionable_cache.value.reset();
  envelope_cache.value.reset();
  distance_cache.value.reset();
  other.distance_cache.value.reset();
  frontier_cache.value = {};
  clean_ = false;
  within_stock_ = false;
  dirty_.clear();
  // All ones stands for no generation, so a total kept for the old fragments cannot match.
  total_generation_.store(~std::uint64_t{0});
  splice_log_.clear();
  splice_log_start_ = kNoSpliceLog;
  return *this;
}

ClearedArea& ClearedArea::operator=(const ClearedArea& other) {
  // The copy is finished before anything here is replaced, so a failed allocation leaves this
  // record as it was.
  if (this != &other) *this = ClearedArea(other);
  return *this;
}

// Raises the generation twice, once inside clear_sweep_cache and once at the end: 7 becomes 9.
void ClearedArea::set_fragments(Polygons next) {
  fragments = std::move(next);
  clear_sweep_cache();
  rebuild_grid();
  {
    // clear_sweep_cache leaves the union alone, since callers such as union_swept have already
    // queued their pieces in it; here the old union no longer applies.
    std::lock_guard lock(union_cache.mutex);
    union_cache.value = {};
  }
  reset_derived_caches();
  generation.fetch_add(1);
}

// Needed whenever rings change place, because the grid's keys are indices into fragments.
void ClearedArea::rebuild_grid() {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::rebuild_grid");
  grid = SpatialGrid{{}, grid_cell_size};
  for (std::size_t i = 0; i < fragments.size(); ++i) grid.insert(i, polygon::get_polygon_bounds(fragments[i]));
}

void ClearedArea::reset_derived_caches() {
  {
    std::lock_guard lock(remaining_area_cache.mutex);
    remaining_area_cache.value.reset();
  }
  std::lock_guard lock(actionable_cache.mutex);
  actionable_cache.value.reset();
}

// Also clears clean_, so union_swept and replace_by_compacted set it again only after this call.
void ClearedArea::clear_sweep_cache() {
  clean_ = false;
  within_stock_ = false;
  dirty_.clear();
  splice_log_.clear();
  splice_log_start_ = kNoSpliceLog;
  {
    std::lock_guard lock(sweep_cache.mutex);
    for (SweepCacheSlot& slot : sweep_cache.value.slots) slot.valid = false;
  }
  {
    std::lock_guard lock(nearby_cache.mutex);
    nearby_cache.value.clear();
  }
  {
    std::lock_guard lock(distance_cache.mutex);
    distance_cache.value.reset();
  }
  reset_derived_caches();
  // Runs under exclusive access: a plain read-modify-write suffices.
  generation.store(generation.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

Polygons ClearedArea::united() const {
  // Held until the result is copied, as union_locked returns a reference into the cache.
  std::lock_guard lock(union_cache.mutex);
  return union_locked();
}

}  // namespace tolvik::ops::part::cleared_area
