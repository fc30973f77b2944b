/*
 * Samples a descending helix at equal steps of one parameter t from 0 to 1, which drives angle,
 * radius and height together. The number of turns sets the total angle, and the angular step then
 * sets the number of segments.
 */
#include "geo/algo/helix.hpp"

#include <cmath>
#include <numbers>

#include "geo/algo/motion_count.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo {

std::vector<Point3> generate_helix_3d(Point center, double start_radius, double end_radius, double z_start,
                                      double z_end, double pitch, HelixDirection direction, double angular_step,
                                      std::optional<std::uint32_t> min_revolutions) {
  std::vector<Point3> out;
  const double depth = z_start - z_end;
  if (depth <= 0.0 || pitch <= 0.0 || angular_step <= 0.0) return out;
  sizing_number(pitch, "pitch");
  sizing_number(angular_step, "angular_step");

  double revolutions = depth / pitch;
  // Extra turns share the same depth, so they flatten the descent. A depth of 10 at pitch 4 is 2.5
  // turns; with a minimum of 3, each turn drops about 3.33.
  if (min_revolutions && revolutions < static_cast<double>(*min_revolutions))
    revolutions = static_cast<double>(*min_revolutions);
  const double total = 2.0 * std::numbers::pi * revolutions;
  const std::size_t n = capped_segments(total / angular_step, "helix segment count");

  const double sign = direction == HelixDirection::CCW ? 1.0 : -1.0;
  const double dr = end_radius - start_radius;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    const double angle = sign * (total * t);
    const double r = start_radius + dr * t;
    out.push_back({center.x + std::cos(angle) * r, center.y + std::sin(angle) * r, z_start - t * depth});
  }
  return out;
}

}  // namespace tolvik::geo::algo
