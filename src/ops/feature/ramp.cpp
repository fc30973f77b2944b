/*
 * Finds a straight run for a ramp by sweeping scan lines over the valid tool-centre region, once
 * along x and once along y, and keeping the longest piece of each sweep. The longer of the two
 * results wins, and its ends are then put in a fixed order. Both sweeps share the region, its
 * bounds and the minimum length.
 */
#include "ops/feature/ramp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "geo/algo/clipping.hpp"
#include "geo/shape/polygon.hpp"
#include "ops/feature/valid_region.hpp"

namespace tolvik::ops::feature::ramp {

namespace {

namespace polygon = geo::shape::polygon;

// Rounds up so that the spacing stays within one tool diameter: extent 20 with radius 3 gives
// ceil(3.33) = 4 lines, 5 apart. The cap wins over the spacing: extent 300 would need 50 lines,
// gets 32, and they lie 9.375 apart. The cap is tested before the cast because converting an
// out-of-range double to an integer is undefined.
std::size_t line_count(double extent, double radius) {
  const double c = std::ceil(extent / (2.0 * radius));
  std::size_t n = 0;
  if (c >= static_cast<double>(kMaxScanLines))
    n = kMaxScanLines;
  else if (c > 0.0)  // negative and NaN give 0
    n = static_cast<std::size_t>(c);
  return n == 0 ? 1 : n;
}

Point lerp(Point a, Point b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

}  // namespace

std::optional<Segment> sweep_axis(const Rect& bounds, bool horizontal, const Polygons& region, double min_len,
                                  double radius) {
  const double lo = horizontal ? bounds.y_min : bounds.x_min;
  const double hi = horizontal ? bounds.y_max : bounds.x_max;
  const double extent = hi - lo;
  const std::size_t count = line_count(extent, radius);
  const valid_region::Inside inside(region);

  std::optional<Segment> best;
  double best_len = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    // Lines run through the middle of equal strips, not along the edges of the bounds: extent 20
    // with 4 lines puts them at 2.5, 7.5, 12.5 and 17.5 from `lo`.
    const double v = lo + (static_cast<double>(i) + 0.5) * extent / static_cast<double>(count);
    const Point p0 = horizontal ? Point{bounds.x_min, v} : Point{v, bounds.y_min};
    const Point p1 = horizontal ? Point{bounds.x_max, v} : Point{v, bounds.y_max};
    for (const auto& [t0, t1] : geo::algo::compute_kept_t_ranges(p0, p1, region, true)) {
      const Point a = lerp(p0, p1, t0), b = lerp(p0, p1, t1);
      // A piece that runs inside a hole ring is inside some ring but outside the region.
      if (!inside((a + b) * 0.5)) continue;
      const double len = geo::distance(a, b);
      if (len >= min_len && (!best || len > best_len)) {
        best = Segment{a, b};
        best_len = len;
      }
    }
  }
  return best;
}

std::optional<Segment> find_ramp_carrier(const Polygon& boundary, const Polygons& islands, double tool_radius,
                                         double max_ramp_angle_deg) {
  const double r = tool_radius;
  if (!std::isfinite(r)) return std::nullopt;
  const Polygons valid = valid_region::shrink_and_avoid(valid_region::eroded(boundary, r), islands, r);
  if (valid.empty()) return std::nullopt;

  // The horizontal run needed to descend one tool radius at the steepest angle: radius 3 at 10
  // degrees needs about 17. Above 45 degrees the radius itself becomes the minimum. An angle of 0
  // makes the quotient infinite, so no piece qualifies.
  const double quotient = r / std::tan(max_ramp_angle_deg * std::numbers::pi / 180.0);
  const double min_len = std::isnan(quotient) ? r : std::max(r, quotient);

  const Rect b = polygon::get_polygon_group_bounds(valid);
  const double width = b.x_max - b.x_min, height = b.y_max - b.y_min;
  const auto sx = sweep_axis(b, true, valid, min_len, r);
  const auto sy = sweep_axis(b, false, valid, min_len, r);

  std::optional<Segment> pick;
  if (sx && sy) {
    const double lx = geo::distance(sx->first, sx->second), ly = geo::distance(sy->first, sy->second);
    // On equal lengths the segment along the wider axis wins, and x wins when width and height are
    // equal too.
    pick = lx > ly ? sx : ly > lx ? sy : (width >= height ? sx : sy);
  } else {
    pick = sx ? sx : sy;
  }
  if (!pick) return std::nullopt;

  auto [s, e] = *pick;
  // The compared axis comes from the region, not from the picked segment. A vertical pick in a
  // wide region has equal x at both ends, so it keeps its sweep order.
  const bool swap = width >= height ? e.x < s.x : e.y < s.y;
  if (swap) std::swap(s, e);
  return Segment{s, e};
}

}  // namespace tolvik::ops::feature::ramp
