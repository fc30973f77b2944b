// The probes, marches and ring walks the resume strategies share.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/resume.hpp"
#include "ops/cut/interp.hpp"
#include "ops/cut/search.hpp"

namespace tolvik::ops::assembly::adaptive::resume {

namespace polygon = geo::shape::polygon;
using part::cleared_area::ClearedArea;

bool inside_valid_area(const ResumeContext& ctx, Point p) {
  return cut::stepper::in_valid_area(ctx.stepper_options, p);
}

namespace {

// A search asks many points; below this count the grid would cost more than
// it saves.
constexpr std::uint32_t kDirectDistanceQueries = 8;

// How far the march into cleared ground goes, in radii. The disk is clear only
// a radius or more inside the frontier: a march of one radius, in steps that
// divide it, ends where the disk at best touches the frontier, clear or not by
// rounding, and short of clear ground behind a convex stretch of it (a round
// cleared area, four radii wide, gave no resume at all). A diameter reaches
// across the narrowest cleared ground that holds the disk.
constexpr double kMarchRadii = 2.0;

double signed_distance(const ClearedArea& cleared, Point p, const ClearedDistance* distance) {
  return distance ? (*distance)(p) : polygon::get_signed_boundary_distance(cleared.fragments, p.x, p.y);
}

// The point of the cleared fragments closest to p, as get_polygons_closest_point
// over all of them finds it (ties to the first ring), read from the rings whose
// boxes reach within the measured distance: a long record is not walked whole
// for every probe of a ring walk.
std::optional<std::pair<std::size_t, polygon::ClosestPoint>> closest_cleared_point(const ClearedArea& cleared, Point p,
                                                                                 const ClearedDistance* distance) {
  const Polygons& fragments = cleared.fragments;
  if (!distance) return polygon::get_polygons_closest_point(fragments, p.x, p.y);
  if (const NearestRingPoint* index = distance->nearest_index()) return (*index)(p);
  const double d = std::fabs((*distance)(p));
  // Far from every ring the window would cover most of the grid anyway.
  constexpr double kMaxWindowCells = 64.0;
  if (!(d <= kMaxWindowCells * cleared.grid_cell_size)) return polygon::get_polygons_closest_point(fragments, p.x, p.y);
  const double pad = d * (1.0 + 1e-9) + 1e-9;
  std::vector<std::size_t> near = cleared.grid.query({p.x - pad, p.y - pad, p.x + pad, p.y + pad});
  std::sort(near.begin(), near.end());
  std::optional<std::pair<std::size_t, polygon::ClosestPoint>> best;
  for (const std::size_t k : near) {
    if (k >= fragments.size() || fragments[k].size() < 2) continue;
    const auto c = polygon::get_polygon_closest_point(fragments[k], p.x, p.y);
    if (!best || c->distance_squared < best->second.distance_squared) best.emplace(k, *c);
  }
  if (!best) return polygon::get_polygons_closest_point(fragments, p.x, p.y);
  return best;
}

}  // namespace

NearestRingPoint::NearestRingPoint(const Polygons& rings) : rings_(rings) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume::nearest_ring_point_build");
  bool first = true;
  for (std::uint32_t k = 0; k < rings.size(); ++k) {
    const geo::Polygon& ring = rings[k];
    if (ring.size() < 2) continue;
    for (std::uint32_t i = 0; i < ring.size(); ++i) {
      const Point p = ring[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;  // usable_ stays false
      if (first) box_ = {p.x, p.y, p.x, p.y};
      first = false;
      box_ = {std::min(box_.x_min, p.x), std::min(box_.y_min, p.y), std::max(box_.x_max, p.x),
              std::max(box_.y_max, p.y)};
      edges_.push_back({k, i});
    }
  }
  usable_ = true;
  if (edges_.empty()) return;
  const double w = box_.x_max - box_.x_min, h = box_.y_max - box_.y_min;
  const double e = static_cast<double>(edges_.size());
  // About one edge per cell; a long, thin ring set keeps a few thousand cells.
  cell_ = std::max({std::sqrt(w * h / e), std::max(w, h) / 4096.0, 1e-6});
  nx_ = static_cast<int>(std::min(std::floor(w / cell_) + 1.0, 4096.0));
  ny_ = static_cast<int>(std::min(std::floor(h / cell_) + 1.0, 4096.0));
  const auto col = [&](double x) {
    return std::clamp(static_cast<int>(std::floor((x - box_.x_min) / cell_)), 0, nx_ - 1);
  };
  const auto row = [&](double y) {
    return std::clamp(static_cast<int>(std::floor((y - box_.y_min) / cell_)), 0, ny_ - 1);
  };
  std::vector<std::uint32_t> count(static_cast<std::size_t>(nx_) * ny_ + 1, 0);
  const auto each_cell = [&](const Edge& ed, auto&& fn) {
    const geo::Polygon& ring = rings_[ed.ring];
    const Point a = ring[ed.index], b = ring[(ed.index + 1) % ring.size()];
    for (int r = row(std::min(a.y, b.y)); r <= row(std::max(a.y, b.y)); ++r)
      for (int c = col(std::min(a.x, b.x)); c <= col(std::max(a.x, b.x)); ++c)
        fn(static_cast<std::size_t>(r) * nx_ + c);
  };
  for (const Edge& ed : edges_) each_cell(ed, [&](std::size_t cell) { ++count[cell + 1]; });
  for (std::size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
  cell_start_ = count;
  cell_edges_.resize(count.back());
  for (std::uint32_t k = 0; k < edges_.size(); ++k)
    each_cell(edges_[k], [&](std::size_t cell) { cell_edges_[count[cell]++] = k; });
}

std::optional<std::pair<std::size_t, polygon::ClosestPoint>> NearestRingPoint::operator()(Point q) const {
  if (!usable_ || !std::isfinite(q.x) || !std::isfinite(q.y))
    return polygon::get_polygons_closest_point(rings_, q.x, q.y);
  if (edges_.empty()) return std::nullopt;
  std::optional<std::pair<std::size_t, polygon::ClosestPoint>> best;
  std::uint32_t best_index = 0;
  const auto visit = [&](int r, int c) {
    const std::size_t cell = static_cast<std::size_t>(r) * nx_ + c;
    for (std::uint32_t k = cell_start_[cell]; k < cell_start_[cell + 1]; ++k) {
      const Edge& ed = edges_[cell_edges_[k]];
      const geo::Polygon& ring = rings_[ed.ring];
      const auto at = polygon::project_on_edge(ring[ed.index], ring[(ed.index + 1) % ring.size()], q);
      // The first ring and edge of equally near ones, as a scan in order keeps.
      if (!best || at.distance_squared < best->second.distance_squared ||
          (at.distance_squared == best->second.distance_squared &&
           (ed.ring < best->first || (ed.ring == best->first && ed.index < best_index)))) {
        best.emplace(ed.ring, at);
        best_index = ed.index;
      }
    }
  };
  const int cq = std::clamp(static_cast<int>(std::floor((q.x - box_.x_min) / cell_)), 0, nx_ - 1);
  const int rq = std::clamp(static_cast<int>(std::floor((q.y - box_.y_min) / cell_)), 0, ny_ - 1);
  polygon::visit_cells_outward(q, box_, cell_, nx_, ny_, cq, rq, visit, [&] {
    return best ? std::sqrt(best->second.distance_squared) : std::numeric_limits<double>::infinity();
  });
  return best;
}

const NearestRingPoint* ClearedDistance::nearest_index() const {
  if (!nearest_ && ++nearest_asked_ <= kDirectDistanceQueries) return nullptr;
  if (!nearest_) nearest_.emplace(fragments_);
  return &*nearest_;
}

const polygon::SignedBoundaryDistance& ClearedDistance::grid() const {
  if (!grid_) {
    if (cleared_) {
      shared_grid_ = cleared_->distance_index();
      grid_ = shared_grid_.get();
    } else {
      grid_ = &own_grid_.emplace(fragments_);
    }
  }
  return *grid_;
}

const polygon::RingGrid& ClearedDistance::ring_grid() const { return grid().grid(); }

double ClearedDistance::operator()(Point p) const {
  if (!grid_ && ++asked_ <= kDirectDistanceQueries)
    return polygon::get_signed_boundary_distance(fragments_, p.x, p.y);
  return grid()(p);
}

double engagement_angle(const ClearedArea& cleared, Point p, double r, const ClearedDistance* distance) {
  if (!(r > 0.0)) return 0.0;
  const double d = signed_distance(cleared, p, distance);
  const double u = std::clamp(d / r, -1.0, 1.0);
  return 2.0 * std::numbers::pi - 2.0 * std::acos(u);
}

bool disk_clear(const ClearedArea& cleared, Point p, double r, const ClearedDistance* distance) {
  return r <= 0.0 || engagement_angle(cleared, p, r, distance) <= 1e-9;
}

ProbeMemo::ProbeMemo(double reach) : reach_(reach), cell_(reach) {}

bool ProbeMemo::failed(Point p, double heading) const {
  // Positions and headings that are the same up to rounding.
  constexpr double kSame = 1e-9;
  const auto it = cells_.find(key(cell_of(p.x), cell_of(p.y)));
  if (it == cells_.end()) return false;
  for (const Entry& e : it->second) {
    const Point d = e.p - p;
    if (geo::dot(d, d) > kSame * kSame) continue;
    if (std::fabs(std::remainder(e.heading - heading, 2.0 * std::numbers::pi)) <= kSame) return true;
  }
  return false;
}

void ProbeMemo::add_failure(Point p, double heading) { cells_[key(cell_of(p.x), cell_of(p.y))].push_back({p, heading}); }

void ProbeMemo::cut(Point a, Point b) {
  if (cells_.empty()) return;
  const std::int64_t i0 = cell_of(std::min(a.x, b.x) - reach_), i1 = cell_of(std::max(a.x, b.x) + reach_);
  const std::int64_t j0 = cell_of(std::min(a.y, b.y) - reach_), j1 = cell_of(std::max(a.y, b.y) + reach_);
  const Point ab = b - a;
  const double l2 = geo::dot(ab, ab);
  for (std::int64_t i = i0; i <= i1; ++i)
    for (std::int64_t j = j0; j <= j1; ++j) {
      const auto it = cells_.find(key(i, j));
      if (it == cells_.end()) continue;
      std::erase_if(it->second, [&](const Entry& e) {
        const double t = l2 > 0.0 ? std::clamp(geo::dot(e.p - a, ab) / l2, 0.0, 1.0) : 0.0;
        const Point d = a + t * ab - e.p;
        return geo::dot(d, d) <= reach_ * reach_;
      });
      if (it->second.empty()) cells_.erase(it);
    }
}

namespace {
// Samples (and ring points) the walk records may hold before the records of
// rings not walked in the last search are let go: the frontier's cleared
// regions change at every cut and would otherwise pile up.
constexpr std::size_t kMaxWalkSamples = std::size_t{1} << 19;
// Rings walked once whose hashes are kept, waiting for a second walk.
constexpr std::size_t kMaxSeen = std::size_t{1} << 16;
// More samples than this on one ring: no record, the walk probes as it goes.
constexpr std::uint64_t kMaxRecordSamples = std::uint64_t{1} << 24;

std::uint64_t ring_hash(const geo::Polygon& ring, double spacing, bool forward) {
  const std::string_view bytes(reinterpret_cast<const char*>(ring.data()), ring.size() * sizeof(Point));
  std::uint64_t h = std::hash<std::string_view>{}(bytes);
  h ^= std::hash<double>{}(spacing) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return forward ? h : ~h;
}

bool overlaps(const geo::Rect& a, const geo::Rect& b) {
  return a.x_min <= b.x_max && b.x_min <= a.x_max && a.y_min <= b.y_max && b.y_min <= a.y_max;
}
}  // namespace

WalkMemo::WalkMemo(double reach) : reach_(reach) {}

WalkMemo::Record* WalkMemo::find(const geo::Polygon& ring, double spacing, bool forward, Probe probe_fn) {
  const std::size_t n = ring.size();
  if (n < 3) return nullptr;
  const std::uint64_t h = ring_hash(ring, spacing, forward);
  for (auto [it, end] = by_hash_.equal_range(h); it != end; ++it) {
    Record& r = entries_.at(it->second).record;
    if (r.probe_fn == probe_fn && r.spacing == spacing && r.forward == forward && r.ring == ring) {
      r.used = search_;
      return &r;
    }
  }
  // A ring is recorded when it is walked a second time: the cleared regions
  // change at every cut, and a record of a ring walked once only costs.
  if (seen_.insert(h).second) {
    if (seen_.size() > kMaxSeen) seen_ = {h};
    return nullptr;
  }
  // The walk's own counts and sample boxes: a sample lies on the edge from
  // its group's vertex to the next vertex in the walk's direction.
  Entry entry;
  Record& r = entry.record;
  r.group_start.resize(n + 1, 0);
  std::vector<geo::Rect> group_boxes(n);
  std::uint64_t total = 0;
  for (std::size_t w = 0; w < n; ++w) {
    const Point v = ring[w];
    const Point next = ring[forward ? (w + 1) % n : (w + n - 1) % n];
    const Point e = next - v;
    const double len = geo::length(e);
    std::uint64_t size = 1;
    if (spacing > 0.0 && len > spacing) {
      const double c = std::ceil(len / spacing);
      // Over the walker's cap the walk itself raises the error, when it gets there.
      if (!(c <= static_cast<double>(cut::search::kMaxCountedSteps))) return nullptr;
      size = std::max<std::uint64_t>(1, cut::search::capped_count(len, spacing, "walk_polygon_samples"));
    }
    r.group_start[w] = static_cast<std::uint32_t>(total);
    total += size;
    if (total > kMaxRecordSamples) return nullptr;
    group_boxes[w] = {std::min(v.x, next.x), std::min(v.y, next.y), std::max(v.x, next.x), std::max(v.y, next.y)};
  }
  r.group_start[n] = static_cast<std::uint32_t>(total);
  r.ring = ring;
  r.spacing = spacing;
  r.forward = forward;
  r.probe_fn = probe_fn;
  r.failed.assign(total, 0);
  const std::size_t blocks = (total + kBlock - 1) / kBlock;
  r.block_failed.assign(blocks, 0);
  r.used = search_;
  // Rounding may put a sample a hair outside its edge's box.
  constexpr double kPad = 1e-6;
  entry.block_boxes.assign(blocks, geo::Rect{std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity()});
  for (std::size_t w = 0; w < n; ++w) {
    const geo::Rect& g = group_boxes[w];
    for (std::size_t b = r.group_start[w] / kBlock; b <= (r.group_start[w + 1] - 1) / kBlock; ++b) {
      geo::Rect& box = entry.block_boxes[b];
      box = {std::min(box.x_min, g.x_min - kPad), std::min(box.y_min, g.y_min - kPad),
             std::max(box.x_max, g.x_max + kPad), std::max(box.y_max, g.y_max + kPad)};
    }
  }
  entry.hash = h;
  samples_ += total + n;
  const std::uint64_t id = next_id_++;
  auto [it, inserted] = entries_.emplace(id, std::move(entry));
  by_hash_.emplace(h, id);
  place(id, it->second);
  return &it->second.record;
}

void WalkMemo::place(std::uint64_t id, const Entry& entry) {
  for (std::uint32_t b = 0; b < entry.block_boxes.size(); ++b) {
    const geo::Rect& box = entry.block_boxes[b];
    for (std::int64_t i = cell_of(box.x_min); i <= cell_of(box.x_max); ++i)
      for (std::int64_t j = cell_of(box.y_min); j <= cell_of(box.y_max); ++j) {
        cells_[key(i, j)].push_back({id, b});
        ++slots_;
        ++live_slots_;
      }
  }
}

void WalkMemo::rebuild_cells() {
  cells_.clear();
  slots_ = live_slots_ = 0;
  for (const auto& [id, entry] : entries_) place(id, entry);
}

void WalkMemo::cut(Point a, Point b) {
  forget({std::min(a.x, b.x) - reach_, std::min(a.y, b.y) - reach_, std::max(a.x, b.x) + reach_,
          std::max(a.y, b.y) + reach_});
}

void WalkMemo::sync(const part::cleared_area::ClearedArea& cleared) {
  const std::uint64_t g = cleared.generation_value();
  if (cleared_ == &cleared && synced_ == g) return;
  const auto windows = cleared_ == &cleared && synced_ ? cleared.changed_since(*synced_) : std::nullopt;
  const bool first = !synced_;
  cleared_ = &cleared;
  synced_ = g;
  if (first) return;
  if (!windows) {
    forget_all();
    return;
  }
  for (const geo::Rect& w : *windows)
    forget({w.x_min - reach_, w.y_min - reach_, w.x_max + reach_, w.y_max + reach_});
}

void WalkMemo::forget_all() {
  entries_.clear();
  by_hash_.clear();
  cells_.clear();
  samples_ = slots_ = live_slots_ = 0;
}

void WalkMemo::forget(const geo::Rect& sweep) {
  if (cells_.empty()) return;
  // A sweep over more cells than the records have samples: the records one by one.
  const double cells = ((sweep.x_max - sweep.x_min) / reach_ + 2.0) * ((sweep.y_max - sweep.y_min) / reach_ + 2.0);
  if (!(cells <= static_cast<double>(samples_))) {
    for (auto& [id, entry] : entries_)
      for (std::uint32_t b = 0; b < entry.block_boxes.size(); ++b)
        if (overlaps(entry.block_boxes[b], sweep)) forget_block(entry.record, b);
    return;
  }
  for (std::int64_t i = cell_of(sweep.x_min); i <= cell_of(sweep.x_max); ++i)
    for (std::int64_t j = cell_of(sweep.y_min); j <= cell_of(sweep.y_max); ++j) {
      const auto cell = cells_.find(key(i, j));
      if (cell == cells_.end()) continue;
      for (const Slot& slot : cell->second) {
        const auto e = entries_.find(slot.id);
        if (e == entries_.end()) continue;
        if (overlaps(e->second.block_boxes[slot.block], sweep)) forget_block(e->second.record, slot.block);
      }
    }
}

void WalkMemo::forget_block(Record& r, std::uint32_t block) {
  if (r.block_failed[block] == 0) return;
  const std::size_t first = std::size_t{block} * kBlock, last = std::min(first + kBlock, r.failed.size());
  for (std::size_t k = first; k < last; ++k)
    if (r.failed[k]) {
      r.failed[k] = 0;
      --r.failed_count;
    }
  r.block_failed[block] = 0;
}

void WalkMemo::next_search() {
  ++search_;
  if (samples_ <= kMaxWalkSamples) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.record.used + 1 < search_) {
      samples_ -= it->second.record.failed.size() + it->second.record.ring.size();
      for (auto [h, end] = by_hash_.equal_range(it->second.hash); h != end; ++h)
        if (h->second == it->first) {
          by_hash_.erase(h);
          break;
        }
      const auto& boxes = it->second.block_boxes;
      for (const geo::Rect& box : boxes)
        live_slots_ -= static_cast<std::size_t>((cell_of(box.x_max) - cell_of(box.x_min) + 1) *
                                                (cell_of(box.y_max) - cell_of(box.y_min) + 1));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  if (slots_ > 2 * live_slots_ + 1024) rebuild_cells();
}

std::optional<ToolPose> probe(const ResumeContext& ctx, Point3 pos, double, double heading) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume::probe");
  if (ctx.probe_memo && ctx.probe_memo->failed(pos.xy(), heading)) return std::nullopt;
  // The search's distance index, when it measures this very record.
  const ClearedDistance* cd = ctx.cleared_distance;
  const auto* distance = cd && &cd->fragments() == &ctx.face.cleared.fragments ? cd->index_if_made() : nullptr;
  const auto r = cut::stepper::step(ctx.face.cleared, pos.xy(), heading, 0.0, ctx.stepper_options,
                                    cut::stepper::StepUse::ProbeCut, distance);
  if (r.status == cut::stepper::StepStatus::Ok && r.cut_area > 0.0) return ToolPose{pos, r.heading};
  if (ctx.probe_memo) ctx.probe_memo->add_failure(pos.xy(), heading);
  return std::nullopt;
}

std::optional<Point> march_to_clear(const cut::stepper::StepperOptions& opts, const ClearedArea& cleared,
                                    std::uint64_t max_steps, double radius, Point start, Point direction, double step,
                                    const ClearedDistance* distance) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume::march_to_clear");
  for (std::uint64_t h = 1; h <= max_steps; ++h) {
    const Point p = start + (static_cast<double>(h) * step) * direction;
    if (!cut::stepper::in_valid_area(opts, p)) return std::nullopt;
    if (disk_clear(cleared, p, radius, distance)) return p;
  }
  return std::nullopt;
}

namespace {
// The march into cleared ground from a position whose disk meets stock, and
// the probe where it ends.
std::optional<ToolPose> inward_and_probe(const ResumeContext& ctx, Point3 pos, double radius, double heading);
}  // namespace

std::optional<ToolPose> offset_and_probe(const ResumeContext& ctx, Point3 pos, double radius, double heading) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume::offset_and_probe");
  const ClearedArea& cleared = ctx.face.cleared;
  if (disk_clear(cleared, pos.xy(), radius, ctx.cleared_distance)) return probe(ctx, pos, radius, heading);
  if (ctx.offset_memo && ctx.offset_memo->failed(pos.xy(), heading)) return std::nullopt;
  auto hit = inward_and_probe(ctx, pos, radius, heading);
  if (!hit && ctx.offset_memo) ctx.offset_memo->add_failure(pos.xy(), heading);
  return hit;
}

namespace {

std::optional<ToolPose> inward_and_probe(const ResumeContext& ctx, Point3 pos, double radius, double heading) {
  const ClearedArea& cleared = ctx.face.cleared;
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume::inward_from_boundary");
  const double s = ctx.step_length / 4.0;
  const std::uint64_t n = cut::search::capped_count(kMarchRadii * radius, s, "resume march");
  const Point p = pos.xy();
  const auto try_direction = [&](Point dir) -> std::optional<ToolPose> {
    const auto q = march_to_clear(ctx.stepper_options, cleared, n, radius, p, dir, s, ctx.cleared_distance);
    if (!q) return std::nullopt;
    return probe(ctx, {q->x, q->y, ctx.spec.target_z}, radius, heading);
  };
  if (const auto c = closest_cleared_point(cleared, p, ctx.cleared_distance)) {
    const Point off = p - c->second.point;
    const double len = geo::length(off);
    if (len >= 1e-6) {
      const Point nrm = off * (1.0 / len);
      const bool inside = signed_distance(cleared, p, ctx.cleared_distance) < 0.0;
      if (auto hit = try_direction(inside ? nrm : nrm * -1.0)) return hit;
    }
  }
  if (auto hit = try_direction({-std::sin(heading), std::cos(heading)})) return hit;
  return try_direction({std::sin(heading), -std::cos(heading)});
}

}  // namespace

namespace {

std::optional<ToolPose> walk_vertices(const ResumeContext& ctx, const geo::Polygon& ring, Point anchor,
                                      double radius, const WalkProbeOptions& opts, Probe probe_fn, double spacing) {
  const bool forward = ctx.spec.ccw;
  const std::size_t n = ring.size();
  const std::size_t start = polygon::find_nearest_vertex(ring, anchor);
  return polygon::walk_polygon_vertices(ring, start, forward, 1, [&](std::size_t e) -> std::optional<ToolPose> {
    const Point v = ring[e];
    const Point g = ring[(e + 1) % n] - v;
    const double len = geo::length(g);
    if (len < 1e-12) return std::nullopt;
    // Vertex walks probe only off the ring.
    if (!opts.offset) return std::nullopt;
    const double heading = forward ? std::atan2(g.y, g.x) : std::atan2(-g.y, -g.x);
    const Point normal = opts.left_normal ? Point{-g.y / len, g.x / len} : Point{g.y / len, -g.x / len};
    const std::uint64_t count = std::max<std::uint64_t>(1, cut::search::capped_count(len, spacing, "vertex walk"));
    for (std::uint64_t j = 0; j < count; ++j) {
      const Point s = v + ((static_cast<double>(j) + 0.5) / static_cast<double>(count)) * g;
      std::optional<Point> q;
      {
        TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume::apply_offset");
        q = opts.offset->offset_fn ? opts.offset->offset_fn(ctx, radius, s, normal, opts.offset->distance)
                                   : std::optional<Point>(s + opts.offset->distance * normal);
      }
      if (!q) continue;
      if (auto hit = probe_fn(ctx, {q->x, q->y, ctx.spec.target_z}, radius, heading)) return hit;
    }
    return std::nullopt;
  });
}

// Where the walk along a ring begins: the foot of the anchor on the ring's
// nearest edge (the first of equally near ones), and how many more edges were
// as near.
struct WalkEntry {
  std::size_t start = 0;
  double t0 = 0.0;
  std::size_t ties = 0;
};

WalkEntry nearest_foot(const geo::Polygon& ring, Point anchor) {
  const std::size_t n = ring.size();
  WalkEntry out;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const Point e = ring[(i + 1) % n] - ring[i];
    const double l2 = geo::dot(e, e);
    if (l2 < 1e-18) continue;
    const double t = std::clamp(geo::dot(anchor - ring[i], e) / l2, 0.0, 1.0);
    const Point off = ring[i] + t * e - anchor;
    const double d2 = geo::dot(off, off);
    if (d2 < best) {
      best = d2;
      out.start = i;
      out.t0 = t;
      out.ties = 0;
    } else if (d2 == best) {
      ++out.ties;
    }
  }
  return out;
}

// The outer optional ends the walk: with a hit, or once the positions are
// used up (the rest of a long ring would only be skipped sample by sample).
using Visited = std::optional<std::optional<ToolPose>>;

// One walk of samples along a ring, each probed in turn. With a record of
// the ring, the samples known to fail are passed over; with a bound, the walk
// stops where it comes near the bound's sides.
class SampleWalk {
 public:
  SampleWalk(const ResumeContext& ctx, const geo::Polygon& ring, Point anchor, double radius,
             const WalkProbeOptions& opts, Probe probe_fn, double spacing);
  std::optional<ToolPose> run();

 private:
  Visited visit(Point p, double heading, std::optional<std::size_t> sample);
  bool mark_sides();
  std::uint8_t near_side(std::size_t w) const;
  bool stop_at_bound(Point p);
  std::optional<std::size_t> record_sample();
  Visited on_sample(Point p, double heading);

  const ResumeContext& ctx_;
  const geo::Polygon& ring_;
  const double radius_;
  const WalkProbeOptions& opts_;
  const Probe probe_fn_;
  const double spacing_;
  const std::size_t n_;
  const WalkEntry entry_;
  const double reject_;
  const bool forward_;
  std::uint64_t positions_ = 0;
  // A bounded walk covers only part of its ring: no record of it is kept.
  WalkMemo::Record* record_;
  const std::size_t k_;
  const Point entry_edge_;
  const bool entry_sample_;
  // The walker visits the entry sample, then the groups of the vertices from
  // the start on in the walk's direction, each whole.
  bool at_entry_;
  std::size_t group_ = 0, in_group_ = 0;
  // Bounded walks: the vertices on the bound's side, and the group (vertex
  // of the walk) the next visit belongs to; a group ends at its vertex.
  std::vector<std::uint8_t> side_;
  std::size_t bounded_group_ = 0;
  bool entry_pending_;
};

SampleWalk::SampleWalk(const ResumeContext& ctx, const geo::Polygon& ring, Point anchor, double radius,
                       const WalkProbeOptions& opts, Probe probe_fn, double spacing)
    : ctx_(ctx),
      ring_(ring),
      radius_(radius),
      opts_(opts),
      probe_fn_(probe_fn),
      spacing_(spacing),
      n_(ring.size()),
      entry_(nearest_foot(ring, anchor)),
      reject_(ctx.step_length / 4.0),
      forward_(ctx.spec.ccw),
      record_(ctx.walk_memo && !opts.bound ? ctx.walk_memo->find(ring, spacing, forward_, probe_fn) : nullptr),
      k_(entry_.start % n_),
      entry_edge_(ring[forward_ ? (k_ + 1) % n_ : (k_ + n_ - 1) % n_] - ring[k_]),
      entry_sample_(entry_.t0 > 0.0 && geo::length(entry_edge_) >= 1e-9),
      at_entry_(entry_sample_),
      entry_pending_(entry_sample_) {}

// `sample`: the sample's place in the ring's record, none for the entry
// sample; a sample known to fail is passed over as its probe would be.
Visited SampleWalk::visit(Point p, double heading, std::optional<std::size_t> sample) {
  if (!opts_.offset)
    for (const Point3& q : ctx_.tried) {
      const double dx = q.x - p.x, dy = q.y - p.y;
      if (dx * dx + dy * dy < reject_ * reject_) return std::nullopt;
    }
  if (opts_.max_positions && positions_++ >= opts_.max_positions) return Visited{std::optional<ToolPose>{}};
  if (sample && record_->failed[*sample]) return std::nullopt;
  if (auto hit = probe_fn_(ctx_, {p.x, p.y, ctx_.spec.target_z}, radius_, heading)) return Visited{hit};
  if (sample) record_->mark_failed(*sample);
  return std::nullopt;
}

// The vertices' sides of the bound; false when the walk cannot be bounded.
bool SampleWalk::mark_sides() {
  // Equally near edges: the larger ring starts at the first in its own
  // order, which this piece of it does not know.
  if (entry_.ties > 0) {
    if (opts_.cut_short) *opts_.cut_short |= kSideXMin | kSideXMax | kSideYMin | kSideYMax;
    return false;
  }
  constexpr double kSideEps = 1e-6;
  const geo::Rect& b = *opts_.bound;
  side_.resize(n_);
  for (std::size_t i = 0; i < n_; ++i) {
    const Point q = ring_[i];
    side_[i] = static_cast<std::uint8_t>((q.x <= b.x_min + kSideEps ? kSideXMin : 0) |
                                         (q.x >= b.x_max - kSideEps ? kSideXMax : 0) |
                                         (q.y <= b.y_min + kSideEps ? kSideYMin : 0) |
                                         (q.y >= b.y_max - kSideEps ? kSideYMax : 0));
  }
  return true;
}

std::uint8_t SampleWalk::near_side(std::size_t w) const {
  // The edges the group reads, and the neighbours that decide whether their
  // ends are vertices of the larger ring too.
  return static_cast<std::uint8_t>(side_[w] | side_[(w + 1) % n_] | side_[(w + n_ - 1) % n_] |
                                   side_[(w + 2) % n_] | side_[(w + n_ - 2) % n_]);
}

// A bounded walk ends before a group near the bound's sides, naming them.
bool SampleWalk::stop_at_bound(Point p) {
  const std::size_t w = forward_ ? (k_ + bounded_group_) % n_ : (k_ + n_ - bounded_group_) % n_;
  if (const std::uint8_t sides = near_side(w)) {
    if (opts_.cut_short) *opts_.cut_short |= sides;
    return true;
  }
  if (entry_pending_) {
    entry_pending_ = false;
  } else if (p.x == ring_[w].x && p.y == ring_[w].y) {
    ++bounded_group_;
  }
  return false;
}

// The next sample's place in the ring's record (none for the entry sample).
std::optional<std::size_t> SampleWalk::record_sample() {
  if (at_entry_) {
    at_entry_ = false;
    return std::nullopt;
  }
  const std::size_t w = forward_ ? (k_ + group_) % n_ : (k_ + n_ - group_) % n_;
  const std::size_t sample = record_->group_start[w] + in_group_;
  if (++in_group_ == record_->group_size(w)) {
    ++group_;
    in_group_ = 0;
  }
  return sample;
}

Visited SampleWalk::on_sample(Point p, double heading) {
  if (opts_.bound && stop_at_bound(p)) return Visited{std::optional<ToolPose>{}};
  if (!record_) return visit(p, heading, std::nullopt);
  return visit(p, heading, record_sample());
}

std::optional<ToolPose> SampleWalk::run() {
  if (record_ && record_->all_failed()) {
    // Every other sample fails whatever the walk skips or stops at.
    if (!entry_sample_) return std::nullopt;
    const Visited hit =
        visit(ring_[k_] + entry_.t0 * entry_edge_, std::atan2(entry_edge_.y, entry_edge_.x), std::nullopt);
    return hit ? *hit : std::nullopt;
  }
  if (opts_.bound && !mark_sides()) return std::nullopt;
  const Visited walked = cut::search::walk_polygon_samples(
      ring_, entry_.start, forward_, false, [&](Point p, double heading) -> Visited { return on_sample(p, heading); },
      spacing_, entry_.t0);
  return walked ? *walked : std::nullopt;
}

std::optional<ToolPose> walk_samples(const ResumeContext& ctx, const geo::Polygon& ring, Point anchor, double radius,
                                     const WalkProbeOptions& opts, Probe probe_fn, double spacing) {
  return SampleWalk(ctx, ring, anchor, radius, opts, probe_fn, spacing).run();
}

}  // namespace

std::optional<ToolPose> walk_and_probe(const ResumeContext& ctx, const Polygons& rings, double radius,
                                       const WalkProbeOptions& opts, Probe probe_fn) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume::walk_and_probe");
  const Point anchor = (opts.anchor ? *opts.anchor : ctx.segment_start).xy();
  const double spacing = opts.spacing_factor * ctx.step_length;
  std::vector<std::size_t> order;
  if (opts.sort_by_distance) {
    std::vector<std::pair<std::size_t, double>> keyed;
    keyed.reserve(rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i) {
      double key = std::numeric_limits<double>::max();
      for (const Point& v : rings[i]) {
        const Point off = v - anchor;
        key = std::min(key, geo::dot(off, off));
      }
      keyed.emplace_back(i, key);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& k : keyed) order.push_back(k.first);
  } else if (const auto c = polygon::get_polygons_closest_point(rings, anchor.x, anchor.y)) {
    order.push_back(c->first);
  }
  for (std::size_t i : order) {
    const geo::Polygon& ring = rings[i];
    if (ring.size() < 3) continue;
    auto hit = opts.walk_vertices ? walk_vertices(ctx, ring, anchor, radius, opts, probe_fn, spacing)
                                  : walk_samples(ctx, ring, anchor, radius, opts, probe_fn, spacing);
    if (hit) return hit;
  }
  return std::nullopt;
}

}  // namespace tolvik::ops::assembly::adaptive::resume
