#include "ops/assembly/adaptive/resume_mat.hpp"

#include <cmath>
#include <deque>
#include <limits>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::resume_mat {

namespace polygon = geo::shape::polygon;
using namespace resume;

namespace {

// Cleared axis nodes with an uncleared neighbour, breadth-first from `from`
// through cleared nodes: nearest to the tool in axis steps first.
std::vector<std::size_t> find_all_mat_crossings(const MedialAxis& axis, const std::vector<bool>& cleared,
                                                std::size_t from) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_mat::find_all_mat_crossings");
  std::vector<std::vector<std::size_t>> adj(axis.nodes.size());
  for (const auto& [a, b] : axis.edges) {
    if (a >= adj.size() || b >= adj.size()) continue;
    adj[a].push_back(b);
    adj[b].push_back(a);
  }
  std::vector<bool> seen(axis.nodes.size(), false);
  std::deque<std::size_t> queue{from};
  seen[from] = true;
  std::vector<std::size_t> out;
  while (!queue.empty()) {
    const std::size_t u = queue.front();
    queue.pop_front();
    for (std::size_t v : adj[u])
      if (!cleared[v]) {
        out.push_back(u);
        break;
      }
    for (std::size_t v : adj[u])
      if (cleared[v] && !seen[v]) {
        seen[v] = true;
        queue.push_back(v);
      }
  }
  return out;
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
  std::vector<bool> mask;
  {
    TOLVIK_PROF("tolvik::geo::algo::medial_axis::build_cleared_mask");
    mask = axis.build_cleared_mask(cleared.fragments);
  }
  if (axis.nodes.empty()) {
    detail = 5;
    return std::nullopt;
  }
  std::size_t f = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < axis.nodes.size(); ++i) {
    const Point off = axis.nodes[i].position - tool.pos.xy();
    const double d2 = geo::dot(off, off);
    if (d2 < best) {
      best = d2;
      f = i;
    }
  }
  if (!mask[f]) {
    detail = 5;
    return std::nullopt;
  }
  const std::vector<std::size_t> crossings = find_all_mat_crossings(axis, mask, f);

  geo::Polygons walls;
  if (ctx.face.geometry) {
    auto [boundary, islands] = part::part::FaceState::boundary_and_islands(*ctx.face.geometry);
    walls.push_back(boundary ? std::move(*boundary) : geo::Polygon{});
    walls.insert(walls.end(), islands.begin(), islands.end());
  } else {
    walls.emplace_back();
  }
  const geo::Polygons frontier = cleared.frontier(ctx.face.stock_region, 0.001);
  const double radius = tool.radius;
  for (std::size_t x : crossings) {
    TOLVIK_PROF("tolvik::ops::assembly::adaptive::resume_mat::mat_resume_from_crossing");
    if (frontier.empty()) {
      detail = 8;
      continue;
    }
    std::size_t fi = 0;
    double largest = -1.0;
    for (std::size_t i = 0; i < frontier.size(); ++i) {
      const double a = frontier[i].size() < 3 ? 0.0 : std::fabs(polygon::get_polygon_signed_area(frontier[i]));
      if (a >= largest) {
        largest = a;
        fi = i;
      }
    }
    const geo::Polygon& ring = frontier[fi];
    const std::size_t n = ring.size();
    if (n < 3) continue;
    const std::size_t start = polygon::find_nearest_vertex(ring, axis.nodes[x].position);
    const bool back = (polygon::get_polygon_signed_area(ring) <= 0.0) != ctx.spec.ccw;
    std::optional<std::pair<std::size_t, Point>> contact;
    for (std::size_t k = 0; k < n && !contact; ++k) {
      const std::size_t idx = back ? (start + n - k) % n : (start + k) % n;
      if (const auto c = polygon::get_polygons_closest_point(walls, ring[idx].x, ring[idx].y))
        if (c->second.distance_squared <= 0.09) contact = {{idx, c->second.point}};
    }
    if (!contact) {
      detail = 13;
      continue;
    }
    const auto [pi, s] = *contact;
    const Point p = ring[pi];
    Point u{0.0, 1.0};
    const Point ps = p - s;
    if (geo::length(ps) > 1e-9) {
      u = ps * (1.0 / geo::length(ps));
    } else {
      const Point toward = polygon::get_polygon_vertex_centroid(ring) - s;
      if (geo::length(toward) > 1e-9) u = toward * (1.0 / geo::length(toward));
    }
    const Point nb = ring[back ? (pi + 1) % n : (pi + n - 1) % n] - p;
    const double heading = std::atan2(nb.y, nb.x);
    const Point q = s + radius * u;
    if (auto hit = offset_and_probe(ctx, {q.x, q.y, ctx.spec.target_z}, radius, heading)) return hit;
  }
  if (detail == 0) detail = 6;
  return std::nullopt;
}

}  // namespace tolvik::ops::assembly::adaptive::resume_mat
