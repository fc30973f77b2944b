#include "ops/assembly/profile/inner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "ops/assembly/profile/trace_helpers.hpp"

namespace tolvik::ops::assembly::profile {

namespace polygon = geo::shape::polygon;

ProfileParams profile_params(const ProfileSpec& spec) {
  ProfileParams p;
  p.step_length = spec.step_length;
  p.target_z = spec.target_z;
  p.safe_z = spec.safe_z;
  p.tolerance = spec.tolerance;
  p.tool_radius = spec.tool_radius;
  p.cancel_check = spec.cancel_check;
  p.engagement_area_threshold = spec.engagement_area_threshold;
  p.engagement_angle_threshold = spec.engagement_angle_threshold;
  p.feed_reduction_factor = spec.feed_reduction_factor;
  p.stock_to_leave = spec.stock_to_leave;
  return p;
}

namespace {

// The contours are tool-centre paths: their round corners keep the distance.
constexpr double kChord = polygon::kToolPathChordError;

double ring_area(const geo::Polygon& p) { return p.size() < 3 ? 0.0 : polygon::get_polygon_area(p); }

// A tool disk counts as standing in cleared area when the record's edge is
// no nearer than this short of its radius: clearing rarely cuts a disk exactly
// to the contour (its passes leave cusps at the wall), and what such a disk
// meets of them is a sliver.
constexpr double kCuspSlack = 0.01;
// How deep a lead-in point's disk lies in cleared area: a little beyond the radius.
constexpr double kLeadDepth = 0.02;
// How far short of the offset distance a lead-in may pass the walls: the chord error of the contours and some.
constexpr double kLeadWallSlack = 0.02;
// The contour's points tried as the walk's start: its vertices and points this far apart along its edges.
constexpr double kSampleSpacing = 0.5;
// Lead-in searches tried, from the points deepest in cleared area, and the steps of each.
constexpr std::size_t kLeadCandidates = 32;
// The longest lead-in, in tool diameters: farther off, the cleared area is not beside the contour, and a
// cut across to it would be a slot as long as a ramp's.
constexpr double kMaxLeadDiameters = 1.0;
constexpr int kLeadSteps = 12;

// Where a walk begins: its contour begun at the start point, and how the tool
// gets down there.
struct Entry {
  geo::Polygon ring;
  WalkSetup how;
};

// A point of the contour: on edge `edge` (from vertex edge to edge + 1).
struct Sample {
  geo::Point p;
  std::size_t edge = 0;
  bool vertex = false;
  double depth = 0.0;  // distance to the cleared record's edge, negative inside
};

// The ring begun at `s`: a point on an edge becomes a vertex.
geo::Polygon begun_at(const geo::Polygon& ring, const Sample& s) {
  const std::size_t n = ring.size();
  geo::Polygon out;
  out.reserve(n + 1);
  if (s.vertex) {
    for (std::size_t k = 0; k < n; ++k) out.push_back(ring[(s.edge + k) % n]);
    return out;
  }
  out.push_back(s.p);
  for (std::size_t k = 1; k <= n; ++k) out.push_back(ring[(s.edge + k) % n]);
  return out;
}

// Where a contour's walk begins so that the tool never goes down onto stock
// that no cut swept: the walk goes down at its start, and a descent into stock
// there is a plunge. The first point whose tool disk lies in cleared area (the
// first vertex when it does); where none does (clearing left cusps or a
// corner's stock along the whole contour), the nearest point of cleared area
// deep enough for the tool that a straight cut joins to the contour without
// passing the walls; failing that (nothing cleared near the contour) a ramp
// down the contour to the point deepest in cleared area, or to the first
// vertex.
Entry plan_entry(const part::part::FaceState& face, const geo::Polygon& ring, double r, double offset,
                 double spacing) {
  const auto& cleared = face.cleared.fragments;
  if (ring.size() < 3 || !(r > 0.0)) return {ring, {}};
  if (cleared.empty()) return {ring, {std::nullopt, true}};
  const double inside = -(r - kCuspSlack);
  const auto depth = [&](geo::Point p) { return cleared_distance(cleared, p); };
  Sample first{ring[0], 0, true, depth(ring[0])};
  if (first.depth <= inside) return {ring, {}};

  std::vector<Sample> samples{first};
  const std::size_t n = ring.size();
  for (std::size_t e = 0; e < n; ++e) {
    const geo::Point a = ring[e], b = ring[(e + 1) % n];
    if (e > 0) {
      samples.push_back({a, e, true, depth(a)});
      if (samples.back().depth <= inside) return {begun_at(ring, samples.back()), {}};
    }
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const auto cuts = static_cast<std::size_t>(std::floor(len / spacing));
    for (std::size_t k = 1; k < cuts; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(cuts);
      const geo::Point p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      samples.push_back({p, e, false, depth(p)});
      if (samples.back().depth <= inside) return {begun_at(ring, samples.back()), {}};
    }
  }

  // Down the distance field of the cleared record from q to a point whose disk lies in it.
  const auto lead_from = [&](geo::Point q) -> std::optional<geo::Point> {
    geo::Point p = q;
    for (int it = 0; it < kLeadSteps; ++it) {
      const auto edge = polygon::get_polygons_closest_point(cleared, p.x, p.y);
      if (!edge) return std::nullopt;
      const double d = depth(p);
      if (d <= -(r + kLeadDepth / 2.0)) return p;
      const geo::Point c = edge->second.point;
      const double gap = std::hypot(p.x - c.x, p.y - c.y);
      if (!(gap > 1e-9)) return std::nullopt;
      // Away from the edge inside the record, toward it outside.
      const double sign = d < 0.0 ? 1.0 : -1.0;
      const double move = r + kLeadDepth + d;
      p = {p.x + sign * (p.x - c.x) / gap * move, p.y + sign * (p.y - c.y) / gap * move};
    }
    return depth(p) <= -(r - kCuspSlack / 10.0) ? std::optional<geo::Point>(p) : std::nullopt;
  };
  const auto& region = face.stock_region;
  const std::vector<geo::Rect> island_bounds = polygon::compute_polygon_bounds(region.islands);
  const double clearance = offset - kLeadWallSlack;
  const auto clear_of_walls = [&](geo::Point p, geo::Point q) {
    const std::vector<geo::Point> path{p, q};
    return polygon::is_path_confined_to_boundary(path, region.boundary, clearance) &&
           !polygon::does_path_sweep_intersect_polygon(path, region.islands, island_bounds, clearance);
  };

  std::vector<std::size_t> order(samples.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::size_t tried = std::min(order.size(), kLeadCandidates);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(tried), order.end(),
                    [&](std::size_t a, std::size_t b) { return samples[a].depth < samples[b].depth; });
  std::optional<std::pair<std::size_t, geo::Point>> best;
  double best_len = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < tried; ++k) {
    const Sample& s = samples[order[k]];
    const auto p = lead_from(s.p);
    if (!p) continue;
    const double len = std::hypot(p->x - s.p.x, p->y - s.p.y);
    if (len < best_len && len <= kMaxLeadDiameters * 2.0 * r && clear_of_walls(*p, s.p)) {
      best_len = len;
      best = std::pair{order[k], *p};
    }
  }
  if (best) return {begun_at(ring, samples[best->first]), {best->second, false}};
  const Sample& deepest = samples[order.front()];
  if (!(deepest.depth < 0.0)) return {ring, {std::nullopt, true}};
  return {begun_at(ring, deepest), {std::nullopt, true}};
}

// The three parts of the offset distance, each within the polygon grid's range,
// so that a refused distance names the argument it came from.
double offset_distance(const ProfileSpec& spec) {
  polygon::require_grid_length(spec.wall_margin, "wall_margin");
  polygon::require_grid_length(spec.tool_radius, "tool_radius");
  polygon::require_grid_length(spec.stock_to_leave, "stock_to_leave");
  return spec.wall_margin + spec.tool_radius + spec.stock_to_leave;
}

}  // namespace

Poses profile_inner(part::part::FaceState& face, Tracelet& tracelet, const ProfileSpec& spec, const State& state) {
  lib::require_positive(spec.step_length, "step_length");
  const auto& region_in = face.stock_region;
  if (region_in.boundary.size() < 3) return {};
  const double d = offset_distance(spec);
  geo::Polygons grown;
  std::vector<geo::Point> inner_point;  // a vertex of the island each grown ring came from
  for (const geo::Polygon& island : region_in.islands)
    for (geo::Polygon& g : polygon::offset_polygon_within(island, polygon::JoinStyle::Round, d, kChord)) {
      grown.push_back(std::move(g));
      inner_point.push_back(island.front());
    }
  const geo::Polygons inset = polygon::offset_polygon_within(region_in.boundary, polygon::JoinStyle::Round, -d, kChord);
  const geo::Polygons region = grown.empty() ? inset : polygon::get_polygons_group_difference(inset, grown);
  if (region.empty()) return {};

  std::size_t main = 0;
  double best = -1.0;
  for (std::size_t i = 0; i < region.size(); ++i) {
    const double a = ring_area(region[i]);
    if (a >= best) best = a, main = i;  // the later of equal areas
  }
  if (region[main].size() < 3) return {};

  std::vector<std::size_t> selected;
  for (std::size_t i = 0; i < grown.size(); ++i) {
    if (grown[i].size() <= 2) continue;
    const geo::Point c = polygon::get_polygon_centroid(grown[i]);
    for (const geo::Polygon& r : region)
      if (polygon::is_point_in_polygon(r, c.x, c.y)) {
        selected.push_back(i);
        break;
      }
  }
  // Islands closer together than the tool's width have offsets that overlap:
  // walking each one's own offset cuts into the other. Such islands are
  // walked round the hole of the region that holds them all instead; an
  // island whose offset meets the wall's lies in no hole, and the walk along
  // the region's outline goes round it.
  std::vector<bool> merged(grown.size(), true);
  // Only the islands' own offsets have an inner point: the holes added below are not asked.
  const std::vector<std::size_t> island_offsets = selected;
  for (const geo::Polygon& hole : region) {
    if (hole.size() < 3 || polygon::get_polygon_signed_area(hole) >= 0.0) continue;
    std::vector<std::size_t> inside;
    for (std::size_t i : island_offsets)
      if (polygon::is_point_in_polygon(hole, inner_point[i].x, inner_point[i].y)) inside.push_back(i);
    if (inside.size() == 1) merged[inside.front()] = false;
    if (inside.size() < 2) continue;
    grown.emplace_back(hole.rbegin(), hole.rend());
    merged.push_back(false);
    selected.push_back(grown.size() - 1);
  }
  std::erase_if(selected, [&](std::size_t i) { return merged[i]; });

  geo::Polygons contours{region[main]};
  std::vector<std::uint32_t> order{0};
  for (std::size_t k = 0; k < selected.size(); ++k) {
    contours.push_back(grown[selected[k]]);
    order.push_back(static_cast<std::uint32_t>(k + 1));
  }
  // Sized before the first walk writes anything.
  const ProfileParams params = profile_params(spec);
  tracelet.attrs = build_attrs(contours, order);

  const double spacing = std::min(kSampleSpacing, spec.step_length);
  const Entry main_entry = plan_entry(face, region[main], spec.tool_radius, d, spacing);
  const Poses first = run_profile(face, tracelet, main_entry.ring, params, state, 0, main_entry.how);
  Poses last = first;
  std::vector<std::size_t> remaining = selected;
  while (!remaining.empty()) {
    const geo::Point3 at = last.second.pos;
    std::size_t pick = 0;
    double best_d2 = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < remaining.size(); ++k) {
      const geo::Point c = polygon::get_polygon_centroid(grown[remaining[k]]);
      const double d2 = (c.x - at.x) * (c.x - at.x) + (c.y - at.y) * (c.y - at.y);
      if (d2 < best_d2) best_d2 = d2, pick = k;
    }
    const std::size_t island = remaining[pick];
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(pick));
    Entry entry = plan_entry(face, grown[island], spec.tool_radius, d, spacing);
    entry.how.free_inside = false;
    last = run_profile(face, tracelet, entry.ring, params, state, static_cast<std::uint32_t>(island + 1),
                       entry.how);
  }
  return {first.first, last.second};
}

Poses profile_outer(part::part::FaceState& face, Tracelet& tracelet, const ProfileSpec& spec, const State& state) {
  lib::require_positive(spec.step_length, "step_length");
  std::optional<geo::Polygon> boundary;
  if (face.geometry) boundary = part::part::FaceState::boundary_and_islands(*face.geometry).first;
  if (!boundary)
    throw lib::TolvikError(lib::ErrorKind::DegenerateGeometry, "Part has no extractable boundary geometry");
  const double d = offset_distance(spec);
  const geo::Polygons grown = polygon::offset_polygon_within(*boundary, polygon::JoinStyle::Round, d, kChord);
  if (grown.empty()) throw lib::TolvikError(lib::ErrorKind::DegenerateGeometry, "offset produced no polygons");
  std::vector<std::uint32_t> order;
  for (std::size_t i = 0; i < grown.size(); ++i) order.push_back(static_cast<std::uint32_t>(i));
  tracelet.attrs = build_attrs(grown, order);
  return run_profile(face, tracelet, grown[0], profile_params(spec), state, 0, {std::nullopt, false, false});
}

}  // namespace tolvik::ops::assembly::profile
