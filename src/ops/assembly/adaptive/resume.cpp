#include "ops/assembly/adaptive/resume.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "geo/shape/polygon.hpp"
#include "geo/shape/ring_grid.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/resume_envelope.hpp"
#include "ops/assembly/adaptive/resume_frontier.hpp"
#include "ops/assembly/adaptive/resume_island.hpp"
#include "ops/assembly/adaptive/resume_mat.hpp"
#include "ops/assembly/adaptive/resume_segment.hpp"
#include "ops/assembly/adaptive/resume_wall_hug.hpp"
#include "ops/assembly/adaptive/routing.hpp"
#include "ops/assembly/motion_common.hpp"
#include "ops/cut/interp.hpp"
#include "ops/part/crescent.hpp"
#include "geo/algo/offset.hpp"
#include "trace/records.hpp"

namespace tolvik::ops::assembly::adaptive::resume {

namespace polygon = geo::shape::polygon;

namespace {
// Room beyond the reach of an approach point's disk, mm, so that the
// window's own edges stay clear of every disk that counts.
constexpr double kApproachWindowSlack = 1.0;
// Room beyond a straight travel's sweep, mm, for the stock cut to its window.
constexpr double kTravelWindowSlack = 1.0;
// Spacing (mm) of the samples that prove a feed stays in the valid area.
constexpr double kFeedSample = 0.05;
// A feed held within a curved strip is at most this many radii long.
constexpr double kMaxHeldFeedRadii = 3.0;
// A travel's obstacles leave out crumbs of stock smaller than this (mm2) for
// a tool of radius 3 mm: slivers between the polygons of neighbouring sweeps.
// The share of the tool's area stays the same for smaller tools, whose cuts
// are that much smaller: at r 0.5 a crumb of 0.01 mm2 is a tenth of a step's
// cut, and a travel crossing two of them lands on stock.
constexpr double kMinRingArea = 0.01;
constexpr double kMinRingToolRadius = 3.0;

double min_ring_area(double tool_radius) {
  const double f = std::min(1.0, tool_radius / kMinRingToolRadius);
  return kMinRingArea * f * f;
}

geo::Rect grown(geo::Rect b, double d) { return {b.x_min - d, b.y_min - d, b.x_max + d, b.y_max + d}; }

// The rings cut to a box: inside it they bound the same region as the rings.
Polygons clipped_to(const Polygons& rings, const geo::Rect& box) {
  Polygons out;
  for (const geo::Polygon& ring : rings) {
    geo::Polygon c = part::crescent::clip_ring_to_box(ring, box);
    if (c.size() >= 3) out.push_back(std::move(c));
  }
  return out;
}

bool touches_box(const geo::Polygon& ring, const geo::Rect& box) {
  constexpr double eps = 1e-6;
  for (const Point& p : ring)
    if (p.x <= box.x_min + eps || p.x >= box.x_max - eps || p.y <= box.y_min + eps || p.y >= box.y_max - eps)
      return true;
  return false;
}

// The uncut stock within `box` as the record's `remaining` has it there: the
// rings wholly inside the box are its rings, kept by the same area rule; a
// ring the box cuts is kept whatever its area (the whole ring may pass the
// rule). `certain` tells whether some kept ring is one of the record's own.
Polygons remaining_within(const part::cleared_area::ClearedArea& cleared, const part::stock_region::StockRegion& region,
                          const geo::Rect& box, double min_area, bool& certain, const TravelStock* kept) {
  certain = false;
  Polygons stock;
  if (kept) {
    // A ring whose bounds lie beyond a side of the box clips to nothing: every
    // vertex and every cut point of the earlier sides lies outside that side.
    // Beside a horizontal side the cut points are interpolated, so a little
    // room is left for their rounding.
    constexpr double kRoom = 1e-6;
    for (std::size_t i = 0; i < kept->rings.size(); ++i) {
      const geo::Rect& b = kept->bounds[i];
      if (b.x_max < box.x_min || b.x_min > box.x_max || b.y_max < box.y_min - kRoom || b.y_min > box.y_max + kRoom)
        continue;
      geo::Polygon c = part::crescent::clip_ring_to_box(kept->rings[i], box);
      if (c.size() >= 3) stock.push_back(std::move(c));
    }
  } else {
    stock = clipped_to(cleared.stock(region), box);
  }
  if (stock.empty()) return {};
  // Only the fragments whose boxes reach the window cut the stock there.
  const geo::Rect around = grown(box, 1.0);
  Polygons near;
  for (const geo::Polygon* ring : cleared.query_window(around.x_min, around.y_min, around.x_max, around.y_max)) {
    geo::Polygon c = part::crescent::clip_ring_to_box(*ring, around);
    if (c.size() >= 3) near.push_back(std::move(c));
  }
  Polygons left = near.empty() ? stock : polygon::get_polygons_group_difference(stock, near);
  std::erase_if(left, [&](const geo::Polygon& ring) {
    if (ring.size() < 3) return true;
    if (touches_box(ring, box)) return false;
    if (!(std::fabs(polygon::get_polygon_signed_area(ring)) >= min_area)) return true;
    certain = true;
    return false;
  });
  return left;
}

// The edge grid of a boundary, from a small memo keyed by the exact ring: a
// clearing asks it for every travel it routes, always of the same boundary.
std::shared_ptr<const polygon::RingGrid> boundary_grid(const geo::Polygon& boundary) {
  if (boundary.size() < 3) return nullptr;
  struct Entry {
    geo::Polygon boundary;
    std::shared_ptr<const polygon::RingGrid> grid;
  };
  static std::mutex mutex;
  static std::array<Entry, 4> memo;
  static std::size_t next = 0;
  {
    std::lock_guard lock(mutex);
    for (const Entry& e : memo)
      if (e.grid && e.boundary == boundary) return e.grid;
  }
  auto grid = std::make_shared<const polygon::RingGrid>(Polygons{boundary});
  if (!grid->usable()) return nullptr;
  std::lock_guard lock(mutex);
  memo[next] = Entry{boundary, grid};
  next = (next + 1) % memo.size();
  return grid;
}
}  // namespace

const std::array<ChainEntry, 6>& resume_chain() {
  static const resume_wall_hug::ResumeWallHug wall_hug;
  static const resume_segment::ResumeSegment segment;
  static const resume_mat::ResumeMat mat;
  static const resume_frontier::ResumeFrontier frontier;
  static const resume_envelope::ResumeEnvelope envelope;
  static const resume_island::ResumeIsland island;
  // The envelope runs before the island, against their code order.
  static const std::array<ChainEntry, 6> chain{{{&wall_hug, kResumeWallHug},
                                                {&segment, kResumeSegment},
                                                {&mat, kResumeMat},
                                                {&frontier, kResumeFrontier},
                                                {&envelope, kResumeEnvelope},
                                                {&island, kResumeIsland}}};
  return chain;
}

std::pair<std::uint8_t, ToolPose> try_resume(const ResumeContext& ctx, const Tool& tool, Reasons& reasons,
                                             Details& details, Candidates& candidates) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume::try_resume");
  cut::stepper::check_step_length(ctx.step_length);
  const double area = ctx.face.cleared.total_area();
  const double r = ctx.step_length * 0.25;
  const double dx = tool.pos.x - ctx.last_resume_pos.x, dy = tool.pos.y - ctx.last_resume_pos.y;
  if (ctx.give_up_unchanged && area <= ctx.last_resume_area + 1e-9 && dx * dx + dy * dy <= r * r)
    return {kNoResume, ToolPose{}};
  candidates.fill(std::nullopt);
  Details bytes{};
  std::pair<std::uint8_t, ToolPose> result{kNoResume, ToolPose{}};
  const auto& chain = resume_chain();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    bytes[i] = 0;
    const auto pose = chain[i].strategy->find_next(ctx, tool, bytes[i]);
    if (!pose) {
      reasons[i] = kReasonNoProposal;
      continue;
    }
    candidates[i] = pose->pos;
    bool near_tried = false;
    for (const Point3& q : ctx.tried) {
      const double qx = q.x - pose->pos.x, qy = q.y - pose->pos.y;
      if (qx * qx + qy * qy < r * r) {
        near_tried = true;
        break;
      }
    }
    if (near_tried) {
      reasons[i] = kReasonNearTried;
      bytes[i] = 12;
      continue;
    }
    result = {chain[i].source, *pose};
    break;
  }
  details = bytes;
  return result;
}

std::optional<geo::Polyline> approach_path(const part::cleared_area::ClearedArea& cleared,
                                           const Polygons& valid_area, Point pose, double, double radius, double,
                                           const ClearedDistance* distance, const cut::interp::ValidArea* prepared) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume::approach_point");
  if (!(radius > 0.0)) return geo::Polyline{pose};
  const double need = -(radius - kStockGraze);
  // The fragments' distance is never deeper than their union's (an edge of a
  // fragment inside another is nearer than the union's edge): when it says
  // the disk is in cleared area, the union says so too.
  if (distance && (*distance)(pose) <= need) return geo::Polyline{pose};
  // Only the cleared ground within reach counts: an approach point lies at
  // most two radii from the pose and its disk one more radius beyond, so the
  // union of the fragments cut to a window one radius wider than that holds
  // the same points near the pose (and the same distance to its edge for
  // every point within two radii, up to a radius and more), at the cost of
  // the window's rings instead of the whole record's.
  const double reach = 3.0 * radius + kApproachWindowSlack;
  const geo::Rect window{pose.x - reach, pose.y - reach, pose.x + reach, pose.y + reach};
  const Polygons near_pose = polygon::get_polygons_union(clipped_to(cleared.fragments, window));
  if (polygon::get_signed_boundary_distance(near_pose, pose.x, pose.y) <= need) return geo::Polyline{pose};
  // Where the disk lies in cleared area: each outer ring shrunk, less its
  // holes grown, by a little less than the radius; within the valid area.
  Polygons holes;
  for (const geo::Polygon& ring : near_pose)
    if (ring.size() >= 3 && polygon::get_polygon_signed_area(ring) < 0.0) holes.push_back(ring);
  Polygons zone;
  for (const geo::Polygon& ring : near_pose) {
    if (ring.size() < 3 || polygon::get_polygon_signed_area(ring) <= 0.0) continue;
    Polygons own;
    for (const geo::Polygon& h : holes)
      if (polygon::is_point_in_polygon(ring, h[0].x, h[0].y)) own.push_back(h);
    Polygons part = geo::algo::offset::compute_inset_region(ring, own, radius - 0.5 * kStockGraze).first;
    zone.insert(zone.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  if (zone.empty()) return std::nullopt;
  // The zone lies within the window, a radius inside its edges.
  zone = polygon::get_polygons_group_intersection(zone, clipped_to(valid_area, window));
  const auto near = polygon::get_polygons_closest_point(zone, pose.x, pose.y);
  if (!near) return std::nullopt;
  const Point q = near->second.point;
  if (geo::distance(q, pose) > 2.0 * radius || polygon::get_signed_boundary_distance(near_pose, q.x, q.y) > need)
    return std::nullopt;
  // A short feed that stays where the tool centre may go: straight, or
  // along a strip barely wider than the tool, held within it.
  const auto inside = [&](Point a, Point b) {
    const auto steps = static_cast<std::uint64_t>(std::ceil(geo::distance(a, b) / kFeedSample));
    for (std::uint64_t k = 1; k <= steps; ++k) {
      const Point p = a + (b - a) * (static_cast<double>(k) / static_cast<double>(steps));
      if (!(prepared ? prepared->contains(p) : cut::interp::point_in_valid_area(p, valid_area))) return false;
    }
    return true;
  };
  if (inside(q, pose)) return geo::Polyline{q, pose};
  // Held at the sampling's spacing, so that its chords stay inside too, then
  // with every point left out whose neighbours' chord stays inside.
  const auto n = static_cast<std::size_t>(std::ceil(geo::distance(q, pose) / kFeedSample));
  geo::Polyline fine;
  for (std::size_t k = 0; k <= n; ++k) fine.push_back(q + (pose - q) * (static_cast<double>(k) / static_cast<double>(n)));
  fine = motion::held_within(valid_area, fine);
  if (fine.size() < 2 || geo::distance(fine.front(), q) > 1e-9 || geo::distance(fine.back(), pose) > 1e-9)
    return std::nullopt;
  geo::Polyline feed{q};
  double length = 0.0;
  for (std::size_t i = 0; i + 1 < fine.size();) {
    std::size_t j = i + 1;
    if (!inside(fine[i], fine[j])) return std::nullopt;
    while (j + 1 < fine.size() && inside(fine[i], fine[j + 1])) ++j;
    length += geo::distance(fine[i], fine[j]);
    feed.push_back(fine[j]);
    i = j;
  }
  if (length > kMaxHeldFeedRadii * radius) return std::nullopt;
  return feed;
}

std::string route_failure_message(Point3 from, Point3 to, const std::array<std::uint8_t, 4>& details) {
  std::string text;
  const auto& chain = routing::routing_chain();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i) text += ' ';
    text += std::string(chain[i]->label()) + "(" + trace::route_detail_name(details[i]) + ")";
  }
  char head[200];
  std::snprintf(head, sizeof head, "cannot route from (%.3f,%.3f) to (%.3f,%.3f)  (", from.x, from.y, to.x, to.y);
  return head + text + ")";
}

namespace {

void append_travel(Tracelet& tracelet, Point3 p, Point3 q) {
  tracelet.ops.move_to(q.x, q.y, q.z);
  tracelet.position = q;
  tracelet.maybe_flush();
  const double hx = q.x - p.x, hy = q.y - p.y;
  const double heading = (std::fabs(hx) <= 1e-12 && std::fabs(hy) <= 1e-12) ? 0.0 : std::atan2(hy, hx);
  TraceEventData ev;
  ev.kind = trace::KIND_MOVE;
  ev.move_kind = 1;  // travel
  ev.tool = trace::ToolSnapshot{q.x, q.y, q.z, heading, p.x, p.y, p.z};
  ev.progress = trace::ProgressSnapshot{tracelet.step, static_cast<std::uint32_t>(tracelet.ops.size()), 0};
  ++tracelet.step;
  if (tracelet.keep_events) tracelet.events.push_back(std::move(ev));
}

}  // namespace

void descend_to_depth(Tracelet& tracelet, double z) {
  const Point3 p = tracelet.position;
  if (p.z > z) append_travel(tracelet, p, {p.x, p.y, z});
}

TravelStock travel_stock(const part::cleared_area::ClearedArea& cleared,
                         const part::stock_region::StockRegion& region) {
  TravelStock out;
  out.rings = cleared.stock(region);
  out.bounds = polygon::compute_polygon_bounds(out.rings);
  return out;
}

std::uint8_t emit_resume_travel(Tracelet& tracelet, const part::cleared_area::ClearedArea& cleared,
                                const MedialAxis* axis, Point3 from, Point3 to, const part::part::FaceState& face,
                                const AdaptiveClearingSpec& spec, std::uint32_t* route_details,
                                const Polygons* face_islands, const TravelStock* stock) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume::emit_resume_travel");
  Polygons islands;
  if (face_islands) {
    islands = *face_islands;
  } else if (face.geometry) {
    islands = part::part::FaceState::boundary_and_islands(*face.geometry).second;
  }
  // All uncut stock is an obstacle, also the part of it within a tool radius
  // of the walls, outside the tool-centre envelope: a tool centre inside the
  // envelope still reaches it.
  // The stock region's islands are walls too, also for a face without geometry.
  islands.insert(islands.end(), face.stock_region.islands.begin(), face.stock_region.islands.end());
  const std::shared_ptr<const polygon::RingGrid> walls = boundary_grid(face.stock_region.boundary);
  const std::vector<geo::Rect> island_bounds = polygon::compute_polygon_bounds(islands);
  const double min_area = min_ring_area(spec.tool_radius);

  // A travel's sweep meets only the stock within a tool radius of its path:
  // each test reads the stock cut to a window round the path it tests (and
  // the islands that reach into it) instead of the whole uncut stock, a
  // boolean of the whole record for every travel that is not straight. The
  // window's stock holds every piece the whole one has there, and the small
  // ones its edge cuts, so a path it clears is one the whole stock clears.
  routing::RoutingContext ctx{spec, {}, {}, face, axis, &face.stock_region.boundary, 0.0, {}, {}, false, {}, {}};
  ctx.stock_allowance = kStockGraze;
  ctx.islands = islands;
  ctx.island_bounds = island_bounds;
  if (face.stock_region.boundary.empty()) ctx.boundary = nullptr;
  ctx.boundary_grid = walls;
  ctx.obstacles_near = [&](const geo::Rect& box) {
    const geo::Rect window = grown(box, kTravelWindowSlack);
    routing::ObstacleSet set;
    bool certain = false;
    set.obstacles = remaining_within(cleared, face.stock_region, window, min_area, certain, stock);
    for (std::size_t i = 0; i < islands.size(); ++i) {
      const geo::Rect& b = island_bounds[i];
      if (b.x_max < window.x_min || b.x_min > window.x_max || b.y_max < window.y_min || b.y_min > window.y_max)
        continue;
      set.obstacles.push_back(islands[i]);
      set.islands.push_back(islands[i]);
      set.island_bounds.push_back(b);
    }
    return set;
  };
  // Whether there are obstacles at all is the whole stock's question: there
  // are when the stock left holds at least one ring's worth of area, or when
  // some stock lies round the straight way.
  ctx.any_obstacles = !islands.empty() || cleared.remaining_area(face.stock_region) >= min_area;
  if (!ctx.any_obstacles) {
    const geo::Point ends[2] = {from.xy(), to.xy()};
    const geo::Rect span{std::min(ends[0].x, ends[1].x), std::min(ends[0].y, ends[1].y),
                         std::max(ends[0].x, ends[1].x), std::max(ends[0].y, ends[1].y)};
    ctx.any_obstacles = !routing::obstacles_within(ctx, grown(span, spec.tool_radius + 1e-3))->obstacles.empty();
  }

  std::array<std::uint8_t, 4> details{};
  const std::optional<routing::RouteResult> route = routing::optimize_route(ctx, from, to, details);
  if (route_details) *route_details = routing::pack_details(details);
  if (!route) {
    throw lib::TolvikError(lib::ErrorKind::RoutingError, route_failure_message(from, to, details));
  }
  Point3 p = from;
  for (std::size_t k = 1; k < route->path.size(); ++k) {
    append_travel(tracelet, p, route->path[k]);
    p = route->path[k];
  }
  return route->source;
}

}  // namespace tolvik::ops::assembly::adaptive::resume
