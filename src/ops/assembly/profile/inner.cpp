#include "ops/assembly/profile/inner.hpp"

#include <limits>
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

// The contour begun at a vertex whose tool disk lies in cleared area, when
// its first vertex's does not: the walk goes down at its start, and a descent
// into stock there is a plunge. Clearing rarely cuts a disk exactly to the
// contour (its passes leave cusps at the wall), so where no vertex's disk lies
// wholly in the record the walk begins at the one deepest inside it (the
// first vertex when no vertex lies in cleared area).
geo::Polygon start_over_cleared(const part::part::FaceState& face, const geo::Polygon& ring, double r) {
  const auto& cleared = face.cleared.fragments;
  if (ring.size() < 3 || cleared.empty()) return ring;
  const auto depth = [&](const geo::Point& p) { return polygon::get_signed_boundary_distance(cleared, p.x, p.y); };
  // Slack for a disk cut exactly to the contour.
  const double inside = -(r - 0.005);
  double best = depth(ring[0]);
  if (best <= inside) return ring;
  std::size_t pick = 0;
  for (std::size_t i = 1; i < ring.size() && best > inside; ++i)
    if (const double d = depth(ring[i]); d < best - 1e-9) {
      best = d;
      pick = i;
    }
  // A ring far from all cleared area keeps its first vertex.
  if (!pick || !(best < 0.0)) return ring;
  geo::Polygon out(ring.begin() + static_cast<std::ptrdiff_t>(pick), ring.end());
  out.insert(out.end(), ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(pick));
  return out;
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

  const Poses first =
      run_profile(face, tracelet, start_over_cleared(face, region[main], spec.tool_radius), params, state, 0);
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
    last = run_profile(face, tracelet, start_over_cleared(face, grown[island], spec.tool_radius), params, state,
                       static_cast<std::uint32_t>(island + 1));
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
  return run_profile(face, tracelet, grown[0], profile_params(spec), state, 0);
}

}  // namespace tolvik::ops::assembly::profile
