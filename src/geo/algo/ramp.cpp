/*
 * Builds a descending polyline from start to end, sampled at even steps of one parameter t that
 * drives XY and height together. A descent steeper than the limit is first stretched equally at
 * both ends, which lowers the slope while the middle of the line stays put.
 */
#include "geo/algo/ramp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/algo/motion_count.hpp"

namespace tolvik::geo::algo {

namespace {

constexpr double kSampleSpacing = 0.1;
constexpr std::size_t kMaxRampSegments = 1'000'000;
constexpr double kMaxLengthening = 100.0;

}  // namespace

std::vector<Point3> generate_ramp_3d(Point start, Point end, double z_start, double z_end,
                                     double max_ramp_angle_deg, double lateral_amplitude, RampStyle style) {
  std::vector<Point3> out;
  const double depth = z_start - z_end;
  if (depth <= 0.0) return out;
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double d = std::hypot(dx, dy);
  if (d < 1e-12) return out;

  double theta_max = max_ramp_angle_deg * std::numbers::pi / 180.0;
  // The floor keeps the tangent below from being zero, and the negated test sends a NaN angle here
  // too.
  if (!(theta_max > 1e-9)) theta_max = 1e-9;
  const double theta = std::atan(depth / d);
  const Point u{dx / d, dy / d};

  double length = d;
  Point a = start;
  Point b = end;
  if (theta > theta_max) {
    // Depth 10 over d = 10 is 45 degrees; a limit of 30 gives length 17.32 and moves each end out
    // by 3.66. The cap on the next line wins over the angle limit.
    length = depth / std::tan(theta_max);
    if (length > kMaxLengthening * d) length = kMaxLengthening * d;
    const double e = (length - d) / 2.0;
    a = {start.x - e * u.x, start.y - e * u.y};
    b = {end.x + e * u.x, end.y + e * u.y};
  }

  // The count is bounded by its own cap, so no caller number can blow it up.
  std::size_t n = saturating_ceil(length / kSampleSpacing);
  // At least one segment keeps i / n defined; at the upper cap the spacing widens, so a length of
  // 200,000 is sampled every 0.2.
  n = std::clamp<std::size_t>(n, 1, kMaxRampSegments);

  const bool zig = style == RampStyle::ZIG_ZAG;
  const double amplitude = std::max(lateral_amplitude, 0.0);
  // A quarter of the length per wave puts the sine back at zero at both ends, so the weave leaves
  // the end points in place.
  const double wavelength = std::max(0.25 * length, 1e-12);
  const Point normal{-u.y, u.x};
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    double x = t * b.x + (1.0 - t) * a.x;
    double y = t * b.y + (1.0 - t) * a.y;
    if (zig) {
      const double w = std::sin(2.0 * std::numbers::pi * length * t / wavelength) * amplitude;
      x += w * normal.x;
      y += w * normal.y;
    }
    out.push_back({x, y, z_start - t * depth});
  }
  return out;
}

}  // namespace tolvik::geo::algo
