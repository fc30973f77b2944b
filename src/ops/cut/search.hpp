#pragma once
// Where a tool can start cutting with controlled engagement: along the
// cleared frontier nearest a seed pose, else on the tool-centre envelope.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "geo/types.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"
#include "ops/cut/tool_pose.hpp"
#include "ops/part/cleared_area.hpp"
#include "ops/part/stock_region.hpp"

namespace tolvik::ops::cut::search {

using geo::Point;
using geo::Polygon;
using part::cleared_area::ClearedArea;
using part::stock_region::StockRegion;

// Steps or samples counted from a caller's length and step (one edge of a
// walk, a march); more raise lib::ValueError instead of running for an
// unbounded time.
inline constexpr std::uint64_t kMaxCountedSteps = 1'000'000;

// ceil(length / step) as a count (0 for a zero, negative or NaN ratio);
// above kMaxCountedSteps lib::ValueError naming `what`.
std::uint64_t capped_count(double length, double spacing, const char* what);

// Walks the closed ring from vertex `start` (forward: increasing index), and
// returns the first value `visit(point, heading)` gives. Unless `skip_start`,
// a start fraction t > 0 first visits the point t along the edge leaving the
// start vertex. Each vertex is visited after the interior samples (spacing
// > 0) of its outgoing edge; the heading is that edge's direction, or the
// incoming one where the edge is shorter than 1e-9.
template <class Visit>
auto walk_polygon_samples(const Polygon& ring, std::size_t start, bool forward, bool skip_start, Visit&& visit,
                          double spacing, double start_fraction) -> decltype(visit(Point{}, 0.0)) {
  TOLVIK_PROF("tolvik::ops::cut::search::walk_polygon_samples");
  const std::size_t n = ring.size();
  if (n <= 2) return {};
  const std::size_t k = start % n;
  const auto at = [&](std::size_t base, std::size_t i, bool fwd) { return fwd ? (base + i) % n : (base + n - i) % n; };
  if (!skip_start && start_fraction > 0.0) {
    const Point e = ring[at(k, 1, forward)] - ring[k];
    if (geo::length(e) >= 1e-9)
      if (auto hit = visit(ring[k] + start_fraction * e, std::atan2(e.y, e.x))) return hit;
  }
  for (std::size_t i = skip_start ? 1 : 0; i < n; ++i) {
    const std::size_t w = at(k, i, forward);
    const Point v = ring[w];
    const Point e = ring[at(w, 1, forward)] - v;
    const double len = geo::length(e);
    double heading;
    if (len >= 1e-9) {
      heading = std::atan2(e.y, e.x);
    } else {
      const Point back = v - ring[at(w, 1, !forward)];
      heading = std::atan2(back.y, back.x);
    }
    if (spacing > 0.0 && len > spacing) {
      const std::uint64_t count = capped_count(len, spacing, "walk_polygon_samples");
      for (std::uint64_t j = 1; j < count; ++j)
        if (auto hit = visit(v + (static_cast<double>(j) / static_cast<double>(count)) * e, heading)) return hit;
    }
    if (auto hit = visit(v, heading)) return hit;
  }
  return {};
}

// The search changes nothing; failure is an empty result. step_length must
// be positive and finite (lib::ValueError otherwise).
std::optional<ToolPose> search_frontier_engagement(const ClearedArea& cleared, const StockRegion& region,
                                                   const ToolPose& start, double radius, double step_length,
                                                   double advance, double min_cut_area, double max_cut_area);

}  // namespace tolvik::ops::cut::search
