/*
 * Samples a flat spiral at equal steps of angle, with the radius changing in proportion to the
 * angle. The sweep is divided into a capped number of segments, and both ends are included.
 */
#include "geo/algo/spiral.hpp"

#include <cmath>
#include <numbers>

#include "geo/algo/motion_count.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo {

std::vector<Point3> generate_spiral_3d(Point center, double z, double start_radius, double end_radius,
                                       double revolutions, HelixDirection direction, double angular_step,
                                       double start_angle) {
  std::vector<Point3> out;
  if (std::abs(start_radius - end_radius) < 1e-12 || revolutions <= 0.0 || angular_step <= 0.0) return out;
  sizing_number(revolutions, "revolutions");
  sizing_number(angular_step, "angular_step");

  const double total = revolutions * 2.0 * std::numbers::pi;
  const std::size_t n = capped_segments(total / angular_step, "spiral segment count");

  const bool ccw = direction == HelixDirection::CCW;
  const double dr = end_radius - start_radius;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    // Angle and radius both come from the index rather than a running sum, so rounding does not
    // build up. At i = n, t is exactly 1 and the full sweep and end radius are reached.
    const double t = static_cast<double>(i) / static_cast<double>(n);
    const double angle = ccw ? start_angle + total * t : start_angle - total * t;
    const double r = start_radius + dr * t;
    out.push_back({center.x + std::cos(angle) * r, center.y + std::sin(angle) * r, z});
  }
  return out;
}

}  // namespace tolvik::geo::algo
