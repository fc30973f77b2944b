#include "ops/assembly/adaptive/resume.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/resume_envelope.hpp"
#include "ops/assembly/adaptive/resume_frontier.hpp"
#include "ops/assembly/adaptive/resume_island.hpp"
#include "ops/assembly/adaptive/resume_mat.hpp"
#include "ops/assembly/adaptive/resume_segment.hpp"
#include "ops/assembly/adaptive/resume_wall_hug.hpp"
#include "ops/assembly/adaptive/routing.hpp"
#include "ops/cut/interp.hpp"
#include "geo/algo/offset.hpp"
#include "trace/records.hpp"

namespace tolvik::ops::assembly::adaptive::resume {

namespace polygon = geo::shape::polygon;

namespace {
// Room beyond the reach of an approach point's disk, mm, so that the
// window's own edges stay clear of every disk that counts.
constexpr double kApproachWindowSlack = 1.0;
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

std::optional<Point> approach_point(const part::cleared_area::ClearedArea& cleared, const Polygons& valid_area,
                                    Point pose, double, double radius, double) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume::approach_point");
  if (!(radius > 0.0)) return pose;
  const Polygons united = cleared.united();
  const double need = -(radius - kStockGraze);
  if (polygon::get_signed_boundary_distance(united, pose.x, pose.y) <= need) return pose;
  // Where the disk lies in cleared area: each outer ring shrunk, less its
  // holes grown, by a little less than the radius; within the valid area.
  // Only the cleared ground within reach counts: an approach point lies at
  // most two radii from the pose and its disk one more radius beyond, so the
  // inset of the cleared area cut to a window one radius wider than that
  // holds the same points near the pose, at the cost of the window's rings
  // instead of the whole record's.
  const double reach = 3.0 * radius + kApproachWindowSlack;
  const Polygons window{{{pose.x - reach, pose.y - reach},
                         {pose.x + reach, pose.y - reach},
                         {pose.x + reach, pose.y + reach},
                         {pose.x - reach, pose.y + reach}}};
  const Polygons near_pose = polygon::get_polygons_group_intersection(united, window);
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
  zone = polygon::get_polygons_group_intersection(zone, valid_area);
  const auto near = polygon::get_polygons_closest_point(zone, pose.x, pose.y);
  if (!near) return std::nullopt;
  const Point q = near->second.point;
  // A short feed that stays where the tool centre may go.
  const double len = geo::distance(q, pose);
  if (len > 2.0 * radius || polygon::get_signed_boundary_distance(united, q.x, q.y) > need) return std::nullopt;
  const auto steps = static_cast<std::uint64_t>(std::ceil(len / 0.05));
  for (std::uint64_t k = 1; k < steps; ++k) {
    const Point p = q + (pose - q) * (static_cast<double>(k) / static_cast<double>(steps));
    if (!cut::interp::point_in_valid_area(p, valid_area)) return std::nullopt;
  }
  return q;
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
  tracelet.events.push_back(std::move(ev));
}

}  // namespace

void descend_to_depth(Tracelet& tracelet, double z) {
  const Point3 p = tracelet.position;
  if (p.z > z) append_travel(tracelet, p, {p.x, p.y, z});
}

std::uint8_t emit_resume_travel(Tracelet& tracelet, const part::cleared_area::ClearedArea& cleared,
                                const MedialAxis* axis, Point3 from, Point3 to, const part::part::FaceState& face,
                                const AdaptiveClearingSpec& spec, std::uint32_t* route_details,
                                const Polygons* face_islands) {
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
  Polygons obstacles = cleared.remaining(face.stock_region);
  obstacles.insert(obstacles.end(), islands.begin(), islands.end());
  routing::RoutingContext ctx{spec, std::move(obstacles), {}, face, axis, &face.stock_region.boundary, 0.0, {}, {}};
  ctx.obstacle_bounds = polygon::compute_polygon_bounds(ctx.obstacles);
  ctx.stock_allowance = kStockGraze;
  ctx.islands = std::move(islands);
  ctx.island_bounds = polygon::compute_polygon_bounds(ctx.islands);
  if (face.stock_region.boundary.empty()) ctx.boundary = nullptr;

  std::array<std::uint8_t, 4> details{};
  const auto route = routing::optimize_route(ctx, from, to, details);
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
