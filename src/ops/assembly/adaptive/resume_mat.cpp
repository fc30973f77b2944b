#include "ops/assembly/adaptive/resume_mat.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::resume {

namespace {
// Nodes this far out are kept out of the cells (their cell index would not fit).
constexpr double kFarCoordinate = 1e15;
}  // namespace

AxisAdjacency::AxisAdjacency(const MedialAxis& axis) {
  // Node indices fit 32 bits: an axis of 2^32 nodes would not fit in memory.
  const std::size_t n = axis.nodes.size();
  start.assign(n + 1, 0);
  for (const auto& [a, b] : axis.edges) {
    if (a >= n || b >= n) continue;
    ++start[a + 1];
    ++start[b + 1];
  }
  for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
  next.resize(start[n]);
  std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
  for (const auto& [a, b] : axis.edges) {
    if (a >= n || b >= n) continue;
    next[at[a]++] = static_cast<std::uint32_t>(b);
    next[at[b]++] = static_cast<std::uint32_t>(a);
  }
}

void AxisSearchScratch::begin(std::size_t n) {
  if (seen.size() != n || stamp == std::numeric_limits<std::uint32_t>::max()) {
    seen.assign(n, 0);
    stamp = 0;
  }
  ++stamp;
  queue.clear();
}

AxisMemo::AxisMemo(const MedialAxis& axis) : axis_(axis), adjacency_(axis), state_(axis.nodes.size(), 0) {
  for (std::uint32_t v = 0; v < axis.nodes.size(); ++v) {
    const Point p = axis.nodes[v].position;
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < kFarCoordinate &&
        std::fabs(p.y) < kFarCoordinate) {
      const std::int64_t i = cell_of(p.x), j = cell_of(p.y);
      cells_[key(i, j)].push_back(v);
      if (i_max_ < i_min_) i_min_ = i_max_ = i, j_min_ = j_max_ = j;
      i_min_ = std::min(i_min_, i), i_max_ = std::max(i_max_, i);
      j_min_ = std::min(j_min_, j), j_max_ = std::max(j_max_, j);
    } else {
      loose_.push_back(v);
    }
  }
}

std::size_t AxisMemo::nearest(Point p) const {
  const auto d2_of = [&](std::size_t v) {
    const Point off = axis_.nodes[v].position - p;
    return geo::dot(off, off);
  };
  const auto scan = [&] {
    std::size_t f = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t v = 0; v < axis_.nodes.size(); ++v)
      if (const double d2 = d2_of(v); d2 < best) best = d2, f = v;
    return f;
  };
  // Loose nodes are never nearer than a finite distance; with none in the
  // cells (or p far out) the scan decides.
  if (i_max_ < i_min_ || !std::isfinite(p.x) || !std::isfinite(p.y) || !(std::fabs(p.x) < kFarCoordinate) ||
      !(std::fabs(p.y) < kFarCoordinate))
    return scan();
  const std::int64_t i0 = cell_of(p.x), j0 = cell_of(p.y);
  const std::int64_t rings = std::max({i0 - i_min_, i_max_ - i0, j0 - j_min_, j_max_ - j0, std::int64_t{0}});
  std::optional<std::size_t> f;
  double best = std::numeric_limits<double>::infinity();
  const auto visit = [&](std::int64_t i, std::int64_t j) {
    const auto it = cells_.find(key(i, j));
    if (it == cells_.end()) return;
    for (const std::uint32_t v : it->second) {
      const double d2 = d2_of(v);
      // The first in node order among equally near ones.
      if (d2 < best || (f && d2 == best && v < *f)) best = d2, f = v;
    }
  };
  for (std::int64_t r = 0; r <= rings; ++r) {
    // A node r cells away lies at least r - 1 cells off; one cell more for
    // the rounding of positions and distances. Equally near ones are visited.
    const double gap = static_cast<double>(std::max<std::int64_t>(r - 2, 0)) * cell_;
    if (f && gap * gap > best) break;
    if (r == 0) {
      visit(i0, j0);
      continue;
    }
    for (std::int64_t i = i0 - r; i <= i0 + r; ++i) {
      visit(i, j0 - r);
      visit(i, j0 + r);
    }
    for (std::int64_t j = j0 - r + 1; j <= j0 + r - 1; ++j) {
      visit(i0 - r, j);
      visit(i0 + r, j);
    }
  }
  // Nodes out of the cells (too far out, or not finite: never nearer).
  for (const std::uint32_t v : loose_) {
    const double d2 = d2_of(v);
    if (d2 < best || (f && d2 == best && v < *f)) best = d2, f = v;
  }
  return f ? *f : scan();
}

void AxisMemo::sync(const part::cleared_area::ClearedArea& cleared) {
  const std::uint64_t g = cleared.generation_value();
  if (cleared_ == &cleared && synced_ == g) return;
  const auto windows = cleared_ == &cleared && synced_ ? cleared.changed_since(*synced_) : std::nullopt;
  cleared_ = &cleared;
  synced_ = g;
  if (!windows) {
    std::fill(state_.begin(), state_.end(), 0);
    return;
  }
  // A node on a window's side may have changed too.
  constexpr double kPad = 1e-6;
  for (const geo::Rect& w : *windows) {
    const geo::Rect box{w.x_min - kPad, w.y_min - kPad, w.x_max + kPad, w.y_max + kPad};
    const auto inside = [&](Point p) {
      return p.x >= box.x_min && p.x <= box.x_max && p.y >= box.y_min && p.y <= box.y_max;
    };
    // A window of more cells than there are nodes: the nodes one by one.
    const double cells = ((box.x_max - box.x_min) / cell_ + 2.0) * ((box.y_max - box.y_min) / cell_ + 2.0);
    if (!(cells <= static_cast<double>(state_.size()))) {
      for (std::size_t v = 0; v < state_.size(); ++v)
        if (inside(axis_.nodes[v].position)) state_[v] = 0;
      continue;
    }
    for (std::int64_t i = cell_of(box.x_min); i <= cell_of(box.x_max); ++i)
      for (std::int64_t j = cell_of(box.y_min); j <= cell_of(box.y_max); ++j) {
        const auto it = cells_.find(key(i, j));
        if (it == cells_.end()) continue;
        for (const std::uint32_t v : it->second)
          if (inside(axis_.nodes[v].position)) state_[v] = 0;
      }
  }
  // Nodes in no cell (not finite, or too far out) are asked again every time.
  for (const std::uint32_t v : loose_) state_[v] = 0;
}

}  // namespace tolvik::ops::assembly::adaptive::resume

namespace tolvik::ops::assembly::adaptive::resume_mat {

namespace polygon = geo::shape::polygon;
using namespace resume;

namespace {

// Cleared axis nodes with an uncleared neighbour, breadth-first from `from`
// through cleared nodes: nearest to the tool in axis steps first. Each is
// handed to `visit` as it is found; the search stops when `visit` returns true.
template <class Cleared, class Visit>
void visit_mat_crossings(const AxisAdjacency& adj, AxisSearchScratch& scratch, Cleared&& cleared, std::size_t from,
                         Visit&& visit) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_mat::find_all_mat_crossings");
  scratch.begin(adj.size());
  std::vector<std::uint32_t>& queue = scratch.queue;
  queue.push_back(static_cast<std::uint32_t>(from));
  scratch.mark(from);
  // Every node is queued at most once: the queue is read in place.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t u = queue[head];
    const std::uint32_t* first = adj.next.data() + adj.start[u];
    const std::uint32_t* last = adj.next.data() + adj.start[u + 1];
    for (const std::uint32_t* v = first; v != last; ++v)
      if (!cleared(*v)) {
        if (visit(u)) return;
        break;
      }
    for (const std::uint32_t* v = first; v != last; ++v)
      if (cleared(*v) && scratch.mark(*v)) queue.push_back(*v);
  }
}

// The walls' nearest points, directly for the first few questions and from
// an edge grid once there are enough of them to pay for it.
class NearestWall {
 public:
  // `kept`, when given, is the caller's index of these very walls.
  NearestWall(const Polygons& walls, const NearestRingPoint* kept) : walls_(walls), kept_(kept) {}
  std::optional<std::pair<std::size_t, polygon::ClosestPoint>> operator()(Point p) {
    constexpr std::uint32_t kDirect = 8;
    if (kept_) return (*kept_)(p);
    if (!index_ && ++asked_ <= kDirect) return polygon::get_polygons_closest_point(walls_, p.x, p.y);
    if (!index_) index_.emplace(walls_);
    return (*index_)(p);
  }

 private:
  const Polygons& walls_;
  const NearestRingPoint* kept_;
  std::uint32_t asked_ = 0;
  std::optional<NearestRingPoint> index_;
};

// The axis node nearest `p`: the run's record knows it, else every node is asked.
std::size_t nearest_node(const MedialAxis& axis, AxisMemo* memo, Point p) {
  if (memo) return memo->nearest(p);
  std::size_t f = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < axis.nodes.size(); ++i) {
    const Point off = axis.nodes[i].position - p;
    const double d2 = geo::dot(off, off);
    if (d2 < best) {
      best = d2;
      f = i;
    }
  }
  return f;
}

// The index of the frontier's largest ring (the last of equally large ones).
std::size_t largest_ring(const geo::Polygons& frontier) {
  std::size_t fi = 0;
  double largest = -1.0;
  for (std::size_t i = 0; i < frontier.size(); ++i) {
    const double a = frontier[i].size() < 3 ? 0.0 : std::fabs(polygon::get_polygon_signed_area(frontier[i]));
    if (a >= largest) {
      largest = a;
      fi = i;
    }
  }
  return fi;
}

// One crossing of the axis tried at a time: from the frontier's largest ring
// near the crossing, the first vertex (in the cut's direction) that lies on a
// wall, and the tool set against the wall there.
class CrossingProbe {
 public:
  CrossingProbe(const ResumeContext& ctx, const MedialAxis& axis, double radius, std::uint8_t& detail)
      : ctx_(ctx), axis_(axis), radius_(radius), detail_(detail), walls_of_(ctx.walls) {}
  // True when the search ends: a pose found, or no crossing can give one.
  bool operator()(std::size_t x);
  std::optional<ToolPose> found;

 private:
  bool prepare();
  std::optional<std::size_t> wall_contact(Point from);
  std::optional<ToolPose> probe_at(std::size_t pi) const;

  const ResumeContext& ctx_;
  const MedialAxis& axis_;
  const double radius_;
  std::uint8_t& detail_;
  // What every crossing reads is made when the first one is tried: the
  // walls, the frontier and its largest ring.
  bool prepared_ = false;
  geo::Polygons own_walls_;
  const geo::Polygons* walls_of_;
  std::optional<NearestWall> nearest_wall_;
  std::shared_ptr<const geo::Polygons> kept_;
  const geo::Polygon* ring_ = nullptr;
  bool back_ = false;
  // Per ring vertex: 0 not asked, 1 off the walls, 2 on a wall (its wall point kept).
  std::vector<std::uint8_t> touch_;
  std::vector<Point> wall_point_;
  // Contacts already probed: a crossing that comes to one again probes the
  // same pose with the same record, and fails again.
  std::vector<bool> probed_;
};

// True when no crossing can give a pose.
bool CrossingProbe::prepare() {
  prepared_ = true;
  if (!walls_of_ || !ctx_.face.geometry) {
    if (ctx_.face.geometry) {
      auto [boundary, islands] = part::part::FaceState::boundary_and_islands(*ctx_.face.geometry);
      own_walls_.push_back(boundary ? std::move(*boundary) : geo::Polygon{});
      own_walls_.insert(own_walls_.end(), islands.begin(), islands.end());
    } else {
      own_walls_.emplace_back();
    }
    walls_of_ = &own_walls_;
  }
  const geo::Polygons& walls = *walls_of_;
  nearest_wall_.emplace(walls, walls_of_ == ctx_.walls ? ctx_.walls_nearest : nullptr);
  kept_ = ctx_.face.cleared.frontier_shared(ctx_.face.stock_region, 0.001);
  const geo::Polygons& frontier = *kept_;
  if (frontier.empty()) {
    // Every crossing would say so.
    detail_ = 8;
    return true;
  }
  ring_ = &frontier[largest_ring(frontier)];
  if (ring_->size() < 3) return true;
  back_ = (polygon::get_polygon_signed_area(*ring_) <= 0.0) != ctx_.spec.ccw;
  touch_.assign(ring_->size(), 0);
  wall_point_.resize(ring_->size());
  probed_.assign(ring_->size(), false);
  return false;
}

// The first ring vertex on a wall, from the one nearest `from` on in the
// cut's direction; each vertex's wall distance is asked once per search.
std::optional<std::size_t> CrossingProbe::wall_contact(Point from) {
  const geo::Polygon& r = *ring_;
  const std::size_t n = r.size();
  const std::size_t start = polygon::find_nearest_vertex(r, from);
  std::optional<std::size_t> contact;
  for (std::size_t k = 0; k < n && !contact; ++k) {
    const std::size_t idx = back_ ? (start + n - k) % n : (start + k) % n;
    if (touch_[idx] == 0) {
      touch_[idx] = 1;
      if (const auto c = (*nearest_wall_)(r[idx]))
        if (c->second.distance_squared <= 0.09) {
          touch_[idx] = 2;
          wall_point_[idx] = c->second.point;
        }
    }
    if (touch_[idx] == 2) contact = idx;
  }
  return contact;
}

// The tool a radius off the wall point of contact `pi`, away from the wall
// (toward the ring's middle when the contact is on the wall itself), heading
// along the ring.
std::optional<ToolPose> CrossingProbe::probe_at(std::size_t pi) const {
  const geo::Polygon& r = *ring_;
  const std::size_t n = r.size();
  const Point s = wall_point_[pi];
  const Point p = r[pi];
  Point u{0.0, 1.0};
  const Point ps = p - s;
  if (geo::length(ps) > 1e-9) {
    u = ps * (1.0 / geo::length(ps));
  } else {
    const Point toward = polygon::get_polygon_vertex_centroid(r) - s;
    if (geo::length(toward) > 1e-9) u = toward * (1.0 / geo::length(toward));
  }
  const Point nb = r[back_ ? (pi + 1) % n : (pi + n - 1) % n] - p;
  const double heading = std::atan2(nb.y, nb.x);
  const Point q = s + radius_ * u;
  return offset_and_probe(ctx_, {q.x, q.y, ctx_.spec.target_z}, radius_, heading);
}

bool CrossingProbe::operator()(std::size_t x) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_mat::mat_resume_from_crossing");
  if (!prepared_ && prepare()) return true;
  const std::optional<std::size_t> contact = wall_contact(axis_.nodes[x].position);
  if (!contact) {
    // No vertex of the ring is on a wall: every later crossing ends here too.
    detail_ = 13;
    return true;
  }
  const std::size_t pi = *contact;
  if (probed_[pi]) return false;
  probed_[pi] = true;
  found = probe_at(pi);
  return found.has_value();
}

}  // namespace

std::optional<ToolPose> ResumeMat::find_next(const ResumeContext& ctx, const tool::Tool& tool,
                                             std::uint8_t& detail) const {
  if (!ctx.axis) {
    detail = 6;
    return std::nullopt;
  }
  const auto& cleared = ctx.face.cleared;
  if (cleared.fragments.empty()) {
    detail = 1;
    return std::nullopt;
  }
  const MedialAxis& axis = *ctx.axis;
  if (axis.nodes.empty()) {
    detail = 5;
    return std::nullopt;
  }
  // The run's record of the axis, brought up to this record; a search without one reads the mask alone.
  AxisMemo* memo = ctx.axis_memo && &ctx.axis_memo->axis() == &axis ? ctx.axis_memo : nullptr;
  const std::size_t f = nearest_node(axis, memo, tool.pos.xy());
  // The edge grid the resume search keeps for its distances, when it is of this very record.
  const ClearedDistance* distance = ctx.cleared_distance;
  // The search's edge grid is made here as it always was: the later
  // strategies and the approach read their distances from it.
  const geo::algo::medial_axis::LazyClearedMask mask(
      axis.nodes, cleared.fragments,
      distance && &distance->fragments() == &cleared.fragments ? &distance->ring_grid() : nullptr);
  const auto read = [&](std::size_t v) { return mask[v]; };
  std::optional<AxisAdjacency> own_adjacency;
  std::optional<AxisSearchScratch> own_scratch;
  if (memo) {
    memo->sync(cleared);
  } else {
    own_adjacency.emplace(axis);
    own_scratch.emplace();
  }
  const auto is_cleared = [&](std::size_t v) {
    if (!memo) return read(v);
    std::uint8_t& known = memo->state(v);
    if (known == 0) known = read(v) ? 2 : 1;
    return known == 2;
  };
  if (!is_cleared(f)) {
    detail = 5;
    return std::nullopt;
  }
  CrossingProbe probe(ctx, axis, tool.radius, detail);
  visit_mat_crossings(memo ? memo->adjacency() : *own_adjacency, memo ? memo->scratch() : *own_scratch, is_cleared, f,
                      probe);
  if (probe.found) return probe.found;
  if (detail == 0) detail = 6;
  return std::nullopt;
}

}  // namespace tolvik::ops::assembly::adaptive::resume_mat
