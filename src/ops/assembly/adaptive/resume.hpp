#pragma once
// Where to cut again when engagement-controlled cutting stalls: a chain of
// resume strategies proposes poses, each proved by one trial step, and the
// travel to the chosen pose is routed around standing material.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "geo/algo/medial_axis.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/ring_grid.hpp"
#include "geo/types.hpp"
#include "ops/assembly/adaptive/clearing_params.hpp"
#include "ops/assembly/adaptive/tool.hpp"
#include "ops/assembly/tracelet.hpp"
#include "ops/cut/stepper.hpp"
#include "ops/cut/tool_pose.hpp"
#include "ops/part/part.hpp"

namespace tolvik::ops::assembly::adaptive::resume {

using geo::Point;
using geo::Point3;
using geo::Polygons;
using geo::algo::medial_axis::MedialAxis;
using tool::Tool;

// get_polygons_closest_point over rings that stay unchanged through many
// questions (the valid area of a run): an edge grid read outward from the
// point until no farther cell can hold a nearer edge. Same answers, ties to
// the first ring and edge. Holds a reference to `rings`.
class NearestRingPoint {
 public:
  explicit NearestRingPoint(const Polygons& rings);
  std::optional<std::pair<std::size_t, geo::shape::polygon::ClosestPoint>> operator()(Point q) const;

 private:
  struct Edge {
    std::uint32_t ring, index;  // from rings[ring][index] to its successor
  };
  const Polygons& rings_;
  bool usable_ = false;
  geo::Rect box_{};
  double cell_ = 1.0;
  int nx_ = 0, ny_ = 0;
  std::vector<Edge> edges_;
  std::vector<std::uint32_t> cell_start_, cell_edges_;
};

// The signed boundary distance to the cleared fragments for one resume
// search, which asks it at many points while the record stays unchanged: an
// edge grid is built once the search has asked often enough to pay for it.
// Same values as get_signed_boundary_distance. Holds a reference to `fragments`.
class ClearedDistance {
 public:
  explicit ClearedDistance(const Polygons& fragments) : fragments_(fragments) {}
  // The record's own edge grid is read once one is needed: the other readers
  // of the same record in this generation share it.
  explicit ClearedDistance(const part::cleared_area::ClearedArea& cleared)
      : fragments_(cleared.fragments), cleared_(&cleared) {}
  double operator()(Point p) const;
  // The nearest points of the fragments once they have been asked often
  // enough to pay for an index (each ask counts); null before.
  const NearestRingPoint* nearest_index() const;
  // The edge grid of the fragments, made now if it is not yet: for a search
  // about to ask many points which rings hold them.
  const geo::shape::polygon::RingGrid& ring_grid() const;
  // The distance index once the search has made it; null before.
  const geo::shape::polygon::SignedBoundaryDistance* index_if_made() const { return grid_; }
  const Polygons& fragments() const { return fragments_; }

 private:
  const geo::shape::polygon::SignedBoundaryDistance& grid() const;

  const Polygons& fragments_;
  const part::cleared_area::ClearedArea* cleared_ = nullptr;
  mutable std::uint32_t asked_ = 0, nearest_asked_ = 0;
  mutable std::optional<geo::shape::polygon::SignedBoundaryDistance> own_grid_;
  mutable std::shared_ptr<const geo::shape::polygon::SignedBoundaryDistance> shared_grid_;
  mutable const geo::shape::polygon::SignedBoundaryDistance* grid_ = nullptr;
  mutable std::optional<NearestRingPoint> nearest_;
};

// The probes of a clearing run that failed, each kept until a cut passes
// within reach of it: a probe reads only the record near its position, so
// one that failed fails again there, and the walks of later resumes would
// solve it again and again. Only a probe at the same position with the same
// heading is taken as failed: one a fraction of a step beside it may meet
// stock that the failed one missed.
class ProbeMemo {
 public:
  // `reach`: how far from a probe's position the record it reads may change
  // by a cut (the cut's sweep radius included).
  explicit ProbeMemo(double reach);
  bool failed(Point p, double heading) const;
  void add_failure(Point p, double heading);
  // A cut swept from a to b: the failures within reach of it are forgotten.
  void cut(Point a, Point b);

 private:
  struct Entry {
    Point p;
    double heading;
  };
  std::int64_t key(std::int64_t i, std::int64_t j) const { return i * 2654435761LL + j; }
  std::int64_t cell_of(double v) const { return static_cast<std::int64_t>(std::floor(v / cell_)); }
  double reach_, cell_;
  std::unordered_map<std::int64_t, std::vector<Entry>> cells_;
};

// The medial axis's adjacency and which of its nodes lie in cleared area, kept
// through a clearing run: the search for crossings reads the cleared part of
// the axis at every resume, and between two resumes the record changes only
// within the windows its splices report. A node is asked again once a window
// since it was read holds it, and every node when the record cannot say.
// Each node's neighbours, in the order of the axis's edges, in one flat list:
// the search for crossings runs through the whole cleared part of the axis
// at most resumes, and a list per node cost it a cache miss per node.
struct AxisAdjacency {
  explicit AxisAdjacency(const MedialAxis& axis);
  std::size_t size() const { return start.size() - 1; }
  std::vector<std::uint32_t> start;  // size() + 1 entries
  std::vector<std::uint32_t> next;   // the neighbours of v: next[start[v]] .. next[start[v + 1] - 1]
};

// The breadth-first search's marks and queue, kept from one search to the
// next so that a search pays for the nodes it reaches, not for the axis.
struct AxisSearchScratch {
  // True the first time v is marked in this search.
  bool mark(std::size_t v) {
    if (seen[v] == stamp) return false;
    seen[v] = stamp;
    return true;
  }
  // A new search over n nodes.
  void begin(std::size_t n);
  std::vector<std::uint32_t> seen;
  std::uint32_t stamp = 0;
  std::vector<std::uint32_t> queue;
};

class AxisMemo {
 public:
  explicit AxisMemo(const MedialAxis& axis);
  const MedialAxis& axis() const { return axis_; }
  const AxisAdjacency& adjacency() const { return adjacency_; }
  AxisSearchScratch& scratch() { return scratch_; }
  // Forgets what changed in `cleared` since the last call.
  void sync(const part::cleared_area::ClearedArea& cleared);
  // 0 not known, 1 uncleared, 2 cleared.
  std::uint8_t& state(std::size_t v) { return state_[v]; }
  // The node nearest p: the first of least squared distance, as a scan of
  // all nodes in order finds it (0 when none has a finite distance).
  std::size_t nearest(Point p) const;

 private:
  std::int64_t cell_of(double v) const { return static_cast<std::int64_t>(std::floor(v / cell_)); }
  static std::int64_t key(std::int64_t i, std::int64_t j) { return i * 2654435761LL + j; }

  const MedialAxis& axis_;
  AxisAdjacency adjacency_;
  AxisSearchScratch scratch_;
  std::vector<std::uint8_t> state_;
  const part::cleared_area::ClearedArea* cleared_ = nullptr;
  std::optional<std::uint64_t> synced_;
  double cell_ = 8.0;
  std::unordered_map<std::int64_t, std::vector<std::uint32_t>> cells_;
  std::vector<std::uint32_t> loose_;
  // The range of the cells that hold nodes.
  std::int64_t i_min_ = 0, i_max_ = -1, j_min_ = 0, j_max_ = -1;
};

struct ResumeContext;
using Probe = std::optional<ToolPose> (*)(const ResumeContext& ctx, Point3 pos, double radius, double heading);

// The sample walks of a clearing run's resume searches, ring by ring: which
// samples of a ring failed their probe, each kept until a cut passes within
// reach of it. The stock a run leaves behind (the frontier round an island,
// the envelope along the walls) is walked again at every resume and its
// samples fail again and again; once every sample of a ring is known to fail,
// only the sample where a walk enters the ring, which depends on where it
// starts, is probed. A sample is kept no longer than the probe records keep
// its probe, so the walks find what they found without it.
class WalkMemo {
 public:
  // The samples of one ring for one spacing, direction and probe, grouped by
  // the vertex they are visited with: the interior samples of the edge
  // leaving it in the walk's direction, then the vertex.
  struct Record {
    geo::Polygon ring;
    double spacing = 0.0;
    bool forward = true;
    Probe probe_fn = nullptr;
    std::vector<std::uint32_t> group_start;  // ring.size() + 1 entries
    std::vector<std::uint8_t> failed;        // per sample
    std::size_t failed_count = 0;
    std::vector<std::uint32_t> block_failed;  // per block of kBlock samples
    std::uint64_t used = 0;                   // the search that last asked for it

    std::size_t group_size(std::size_t vertex) const { return group_start[vertex + 1] - group_start[vertex]; }
    bool all_failed() const { return failed_count == failed.size(); }
    void mark_failed(std::size_t sample) {
      if (failed[sample]) return;
      failed[sample] = 1;
      ++failed_count;
      ++block_failed[sample / kBlock];
    }
  };
  static constexpr std::size_t kBlock = 32;

  // `reach`: how far from a sample a cut may change what its probe finds (the
  // probe records' reach, the march of an offset probe included).
  explicit WalkMemo(double reach);
  // The record of `ring` walked with these settings, made at the first ask;
  // null for a ring whose edges need more samples than a walk may take.
  Record* find(const geo::Polygon& ring, double spacing, bool forward, Probe probe_fn);
  // A cut swept from a to b: the samples within reach of it are forgotten.
  void cut(Point a, Point b);
  // The samples within reach of what else changed in `cleared` since the
  // last call (a compaction moves its rings by up to its tolerance) are
  // forgotten, all of them when the record cannot say where it changed.
  void sync(const part::cleared_area::ClearedArea& cleared);
  // A new resume search; the records of rings no longer walked are let go
  // once they hold many samples.
  void next_search();

 private:
  struct Slot {
    std::uint64_t id;
    std::uint32_t block;
  };
  struct Entry {
    Record record;
    std::uint64_t hash;
    std::vector<geo::Rect> block_boxes;
  };
  std::int64_t cell_of(double v) const { return static_cast<std::int64_t>(std::floor(v / reach_)); }
  static std::int64_t key(std::int64_t i, std::int64_t j) { return i * 2654435761LL + j; }
  void place(std::uint64_t id, const Entry& entry);
  void rebuild_cells();
  void forget(const geo::Rect& sweep);
  void forget_block(Record& r, std::uint32_t block);
  void forget_all();

  double reach_;
  const part::cleared_area::ClearedArea* cleared_ = nullptr;
  std::optional<std::uint64_t> synced_;
  std::uint64_t search_ = 0, next_id_ = 0;
  std::size_t samples_ = 0, slots_ = 0, live_slots_ = 0;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::unordered_multimap<std::uint64_t, std::uint64_t> by_hash_;
  std::unordered_set<std::uint64_t> seen_;
  std::unordered_map<std::int64_t, std::vector<Slot>> cells_;
};

// The frontier strategy's clips of cleared regions to the envelope (within a
// window round its anchor, or whole), kept from one search to the next: a
// search whose pose found no travel asks again of the same record, and a run
// that cut away from a region's outer ring leaves that ring as it was. The
// clip of the same ring to the same envelope and window is the same rings.
class FrontierClipMemo {
 public:
  // A new search over `envelope`; the clips not asked in the previous search are let go.
  void next_search(const Polygons& envelope);
  // The clip of `region` within `window` (nothing: the whole envelope),
  // computed by `compute` when not kept.
  template <class Compute>
  Polygons clip(const geo::Polygon& region, const std::optional<geo::Rect>& window, Compute&& compute) {
    if (const Polygons* kept = find(region, window)) return *kept;
    Polygons made = compute();
    current_.push_back({region, window, made});
    return made;
  }

 private:
  struct Entry {
    geo::Polygon region;
    std::optional<geo::Rect> window;
    Polygons clipped;
  };
  const Polygons* find(const geo::Polygon& region, const std::optional<geo::Rect>& window);
  Polygons envelope_;
  std::vector<geo::Rect> envelope_bounds_;
  std::vector<Entry> current_, previous_;

 public:
  // The bounds of each ring of the envelope of the current search.
  const std::vector<geo::Rect>& envelope_bounds() const { return envelope_bounds_; }
};

// The bounds of each ring (an empty box at the origin for an empty ring).
std::vector<geo::Rect> ring_bounds(const Polygons& rings);

struct ResumeContext {
  const AdaptiveClearingSpec& spec;
  const cut::stepper::StepperOptions& stepper_options;  // valid_area: the tool-centre region
  const part::part::FaceState& face;
  const std::vector<ToolPose>& wall_hug_points;
  const std::vector<Point3>& tried;
  double step_over = 0.0;
  double step_length = 0.0;  // positive; a quarter of it is the march step and the rejection radius
  const MedialAxis* axis = nullptr;
  Point3 segment_start;
  double segment_heading = 0.0;
  double last_resume_area = -1.0;
  Point3 last_resume_pos;
  // Give up at once when nothing was cleared since the previous resume and
  // the tool still stands there. A caller that keeps `tried` (the previous
  // pose is in it) turns this off: the pose is then passed over and another
  // strategy may still find a place, where a resume whose first step failed
  // would otherwise end the whole clearing.
  bool give_up_unchanged = true;
  // The distance to ctx.face.cleared's fragments; null measures them directly.
  const ClearedDistance* cleared_distance = nullptr;
  // The run's failed probes, and failed offset probes by the position they
  // were asked at; null solves every one.
  ProbeMemo* probe_memo = nullptr;
  ProbeMemo* offset_memo = nullptr;
  // The nearest points of stepper_options.valid_area; null measures it directly.
  const NearestRingPoint* valid_nearest = nullptr;
  // The run's failed samples of ring walks; null probes every sample.
  WalkMemo* walk_memo = nullptr;
  // The run's record of `axis` (made for this very axis); null reads it afresh.
  AxisMemo* axis_memo = nullptr;
  // The run's frontier clips; null clips afresh.
  FrontierClipMemo* frontier_clips = nullptr;
  // The walls of face.geometry (its boundary, then its islands) when the
  // caller has them; null takes the geometry apart again.
  const Polygons* walls = nullptr;
  // The nearest points of *walls, when the caller keeps them; null measures them.
  const NearestRingPoint* walls_nearest = nullptr;
};

// Resume sources, one per strategy; kNoResume when none was found.
inline constexpr std::uint8_t kResumeWallHug = 1, kResumeSegment = 2, kResumeMat = 3, kResumeFrontier = 4,
                              kResumeIsland = 5, kResumeEnvelope = 6, kNoResume = 255;

class ResumeStrategy {
 public:
  virtual ~ResumeStrategy() = default;
  // A proposed pose, or nothing with an optional detail code in `detail`.
  virtual std::optional<ToolPose> find_next(const ResumeContext& ctx, const Tool& tool,
                                            std::uint8_t& detail) const = 0;
  virtual const char* label() const = 0;
};

struct ChainEntry {
  const ResumeStrategy* strategy;
  std::uint8_t source;
};
// The chain in its fixed order: wall_hug, segment, mat, frontier, envelope, island.
const std::array<ChainEntry, 6>& resume_chain();

using Reasons = std::array<std::uint8_t, 6>;
// Why a strategy gave no resume pose: it proposed none, or its proposal lies
// within a tool radius of a pose already tried.
inline constexpr std::uint8_t kReasonNoProposal = 1;
inline constexpr std::uint8_t kReasonNearTried = 2;
using Details = std::array<std::uint8_t, 6>;
using Candidates = std::array<std::optional<Point3>, 6>;

// The source and pose of the first acceptable proposal (the pose meaningful
// only when the source is not kNoResume). step_length must be positive and
// finite (lib::ValueError).
std::pair<std::uint8_t, ToolPose> try_resume(const ResumeContext& ctx, const Tool& tool, Reasons& reasons,
                                             Details& details, Candidates& candidates);

// The stock of a face's region (the boundary less its islands) with the
// bounds of its rings, for the travels of one clearing, which all cut the
// same stock to the windows round their paths.
struct TravelStock {
  Polygons rings;
  std::vector<geo::Rect> bounds;  // one per ring
};
TravelStock travel_stock(const part::cleared_area::ClearedArea& cleared,
                         const part::stock_region::StockRegion& region);

// Routes from `from` to `to` around the uncut material of `cleared` and the
// face's islands and appends the travel to the tracelet; the route source, or
// a RoutingError. `route_details` receives the four routing detail bytes.
// `face_islands` are the islands of the face's geometry when the caller has
// them already (a run routes many times over the same face); null computes them.
// `stock`, when given, is travel_stock of the same record and the face's stock region.
std::uint8_t emit_resume_travel(Tracelet& tracelet, const part::cleared_area::ClearedArea& cleared,
                                const MedialAxis* axis, Point3 from, Point3 to, const part::part::FaceState& face,
                                const AdaptiveClearingSpec& spec, std::uint32_t* route_details = nullptr,
                                const Polygons* face_islands = nullptr, const TravelStock* stock = nullptr);

// Routes end above the cutting depth (lifted clear of the floor, or the
// z-hop's stop above it). From there the tool goes straight down to `z` by a
// travel over the end point, whose disk lies in cleared area: a first cut that
// ramped down instead would leave a skin of floor under its disk that the
// cleared record counts as cut to depth, and later travels at depth would
// cross it. Nothing is appended when the tool already stands at `z` or lower.
void descend_to_depth(Tracelet& tracelet, double z);

// Radial depth of uncut stock a travel at depth may graze: what the cleared
// record's rounding of the tool disk and its compaction may leave uncounted.
inline constexpr double kStockGraze = 0.04;

// The feed to a resume pose, from where a travel to it may end to the pose:
// just the pose when its tool disk lies in cleared area (within
// kStockGraze), else from the nearest point of the valid area where it does,
// at most two radii away, straight to the pose inside the valid area or, in a
// curved strip barely wider than the tool, along a path held within it;
// nothing otherwise. The tool never arrives at depth by a travel onto stock.
// `distance`, when given, measures the same record's fragments; `prepared`,
// when given, is `valid_area` prepared for its point tests.
std::optional<geo::Polyline> approach_path(const part::cleared_area::ClearedArea& cleared,
                                           const Polygons& valid_area, Point pose, double heading, double radius,
                                           double step_length, const ClearedDistance* distance = nullptr,
                                           const cut::interp::ValidArea* prepared = nullptr);

// "cannot route from (x,y) to (x,y)  (direct(...) frontier(...) mat(...) zhop(...))".
std::string route_failure_message(Point3 from, Point3 to, const std::array<std::uint8_t, 4>& details);

// ---- probes and walks shared by the strategies ----

// Inside a positive ring of the context's valid area and inside no other.
bool inside_valid_area(const ResumeContext& ctx, Point p);
// 2 pi - 2 acos(clamp(d / r)) with d the signed distance to the cleared
// fragments: 0 for a disk wholly in cleared area, 2 pi far from it.
// `distance`, when given, measures the same fragments.
double engagement_angle(const part::cleared_area::ClearedArea& cleared, Point p, double r,
                        const ClearedDistance* distance = nullptr);
bool disk_clear(const part::cleared_area::ClearedArea& cleared, Point p, double r,
                const ClearedDistance* distance = nullptr);

// One trial step at the position; accepted when it is Ok and cuts.
std::optional<ToolPose> probe(const ResumeContext& ctx, Point3 pos, double radius, double heading);
std::optional<Point> march_to_clear(const cut::stepper::StepperOptions& opts,
                                    const part::cleared_area::ClearedArea& cleared, std::uint64_t max_steps,
                                    double radius, Point start, Point direction, double step,
                                    const ClearedDistance* distance = nullptr);
std::optional<ToolPose> offset_and_probe(const ResumeContext& ctx, Point3 pos, double radius, double heading);

using OffsetFn = std::optional<Point> (*)(const ResumeContext& ctx, double radius, Point sample, Point normal,
                                          double distance);
struct WalkOffset {
  double distance = 0.0;
  OffsetFn offset_fn = nullptr;
};
inline constexpr std::uint8_t kSideXMin = 1, kSideXMax = 2, kSideYMin = 4, kSideYMax = 8;
struct WalkProbeOptions {
  std::optional<Point3> anchor;
  std::optional<WalkOffset> offset;
  double spacing_factor = 1.0;
  bool sort_by_distance = false;
  bool left_normal = true;
  bool walk_vertices = false;
  std::uint64_t max_positions = 0;  // positions probed along a sampled ring, nearest first; 0: all
  // A sampled ring cut out of a larger one by this box: the walk stops before
  // it comes to an edge with an end on the box's side (or the edge before
  // it), where the larger ring may run otherwise, and marks in *cut_short the
  // sides it came to (kSideXMin | kSideXMax | kSideYMin | kSideYMax).
  const geo::Rect* bound = nullptr;
  std::uint8_t* cut_short = nullptr;
};
std::optional<ToolPose> walk_and_probe(const ResumeContext& ctx, const Polygons& rings, double radius,
                                       const WalkProbeOptions& opts, Probe probe_fn);

}  // namespace tolvik::ops::assembly::adaptive::resume
