/*
 * Finds a pose from which one straight step cuts an area within a given band. The frontier ring
 * nearest the start is walked first and its first passing vertex wins; only when that fails is the
 * tool-centre envelope sampled, where each passing sample is scored and the lowest score wins.
 * Both stages measure candidates through the same Probe, and the pose they return keeps the
 * start's z.
 */
#include "ops/cut/search.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/shape/polygon.hpp"
#include "ops/cut/stepper.hpp"

namespace tolvik::ops::cut::search {

namespace polygon = geo::shape::polygon;

std::uint64_t capped_count(double length, double spacing, const char* what) {
  const double c = std::ceil(length / spacing);
  // The negated test also catches NaN. The cap is checked before the cast because converting a
  // double too large for the integer type is undefined.
  if (!(c > 0.0)) return 0;
  if (c > static_cast<double>(kMaxCountedSteps))
    throw lib::ValueError(std::string(what) + ": a length of " + std::to_string(length) + " in steps of " +
                          std::to_string(spacing) + " needs " + std::to_string(c) + " steps, more than the cap of " +
                          std::to_string(kMaxCountedSteps) + "; use a larger step_length");
  return static_cast<std::uint64_t>(c);
}

namespace {

struct Probe {
  const ClearedArea& cleared;
  double radius, step_length, min_cut, max_cut;

  // The area of one step from p along the unit direction, when in the band.
  std::optional<double> operator()(Point p, Point dir) const {
    // dir must have unit length, or the step measured is not step_length long.
    const Point q = p + step_length * dir;
    const double total = cleared.cut_area(p, q, radius);
    if (min_cut <= total && total <= max_cut) return total;
    return std::nullopt;
  }
};

std::optional<ToolPose> walk_frontier(const geo::Polygons& walk_set, const ToolPose& start, const Probe& probe,
                                      double radius, double advance) {
  const Point seed = start.pos.xy();
  const auto closest = polygon::get_polygons_closest_point(walk_set, seed.x, seed.y);
  if (!closest) return std::nullopt;
  const Polygon& ring = walk_set[closest->first];
  const std::size_t n = ring.size();
  if (n < 3) return std::nullopt;
  const std::size_t j = polygon::find_nearest_vertex(ring, seed);
  const Point edge = ring[(j + 1) % n] - ring[j];
  const double dot = std::cos(start.heading) * edge.x + std::sin(start.heading) * edge.y;
  const bool forward = polygon::get_polygon_signed_area(ring) > 0.0 ? dot >= 0.0 : dot < 0.0;
  // With radius 3 and advance 0.5 the centre sits 2.5 back from the frontier vertex; the floor at
  // 0 keeps an advance above the radius from reversing the offset.
  const double inset = std::max(radius - advance, 0.0);
  // Zero spacing limits the walk to vertices and skip_start leaves out vertex j, so a ring of n
  // points gets at most n - 1 probes.
  return walk_polygon_samples(
      ring, j, forward, true,
      [&](Point v, double theta) -> std::optional<ToolPose> {
        const double psi = polygon::get_polygon_heading_at(ring, v.x, v.y);
        const Point p = v - inset * Point{std::cos(psi), std::sin(psi)};
        if (!probe(p, {std::cos(theta), std::sin(theta)})) return std::nullopt;
        return ToolPose{{p.x, p.y, start.pos.z}, theta};
      },
      0.0, 0.0);
}

std::optional<ToolPose> sample_envelope(const geo::Polygons& envelope, const ToolPose& start, const Probe& probe) {
  const Point seed = start.pos.xy();
  std::optional<ToolPose> best;
  double best_score = 0.0;
  for (const Polygon& ring : envelope) {
    const std::size_t n = ring.size();
    if (n < 3) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const Point d = ring[(i + 1) % n] - ring[i];
      const double len = geo::length(d);
      // An edge 10 long with step_length 1.5 has spacing 3, so count is 4 and k from 0 to 4
      // samples it every 2.5, both ends included.
      const std::uint64_t count = capped_count(len, 2.0 * probe.step_length, "envelope sampling");
      if (count == 0 || len < 1e-9) continue;
      const Point dir = d * (1.0 / len);
      const double along = std::atan2(d.y, d.x);
      for (std::uint64_t k = 0; k <= count; ++k) {
        const Point q = ring[i] + (static_cast<double>(k) / static_cast<double>(count)) * d;
        const Point off = q - seed;
        // An area of 0.5 found 10 away from the seed scores 0.25 + 0.1 = 0.35 and beats an area of
        // 0.6 at the seed, which scores 0.36.
        const double penalty = 0.001 * geo::dot(off, off);
        // Forward before backward; the backward heading is not wrapped.
        for (int b = 0; b < 2; ++b) {
          const auto area = probe(q, b == 0 ? dir : dir * -1.0);
          if (!area) continue;
          const double score = *area * *area + penalty;
          // The strict comparison keeps the earlier of two equal scores.
          if (!best || score < best_score) {
            best_score = score;
            best = ToolPose{{q.x, q.y, start.pos.z}, b == 0 ? along : along + std::numbers::pi};
          }
        }
      }
    }
  }
  return best;
}

}  // namespace

std::optional<ToolPose> search_frontier_engagement(const ClearedArea& cleared, const StockRegion& region,
                                                   const ToolPose& start, double radius, double step_length,
                                                   double advance, double min_cut_area, double max_cut_area) {
  TOLVIK_PROF("tolvik::ops::cut::search::search_frontier_engagement");
  // Checked before any geometry: a negative step would make capped_count return 0, and the
  // envelope sampling would skip its edges without an error.
  stepper::check_step_length(step_length);
  const geo::Polygons frontier = cleared.frontier(region, 0.001);
  if (frontier.empty()) return std::nullopt;
  const geo::Polygons envelope = cleared.envelope(region, radius);
  const geo::Polygons walk_set = envelope.empty() ? frontier : polygon::get_polygons_group_intersection(frontier, envelope);
  const Probe probe{cleared, radius, step_length, min_cut_area, max_cut_area};
  if (auto hit = walk_frontier(walk_set, start, probe, radius, advance)) return hit;
  if (envelope.empty()) return std::nullopt;
  return sample_envelope(envelope, start, probe);
}

}  // namespace tolvik::ops::cut::search
