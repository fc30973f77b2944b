/*
 * Samples a looping path around a carrier polyline and returns it as 3D points. The shared
 * template derives a loop radius, measures the carrier in XY, then walks it in equal length steps,
 * adding a rotating offset to the carrier point at each step. The exported functions differ only
 * in the height callback they pass in: one returns a constant, the other interpolates by carrier
 * length. Degenerate input gives an empty vector.
 */
#include "geo/algo/trochoid.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/algo/motion_count.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo {

namespace {

// Samples per loop: 0.1 rad between consecutive points.
constexpr double kSamplesPerLoop = 20.0 * std::numbers::pi;

// `height(s, L)` gives the z of the point at carrier length s of total L.
template <class Height>
std::vector<Point3> trochoid(const Polyline& carrier, double diameter, double engagement_angle_deg,
                             double step_over_ratio, double min_loop_radius, Height height) {
  std::vector<Point3> out;
  if (diameter <= 0.0 || step_over_ratio <= 0.0 || carrier.size() < 2) return out;
  sizing_number(diameter, "diameter");
  sizing_number(step_over_ratio, "step_over_ratio");
  const double step = diameter * step_over_ratio;
  if (step < 1e-12) return out;

  // The radius is the one at which a chord as long as the step subtends the engagement angle. A
  // step of 1 at 60 degrees gives 1 / (2 * 0.5) = 1. Angles outside (0, 180) use half the step,
  // and min_loop_radius can only enlarge the result.
  const double beta = engagement_angle_deg * std::numbers::pi / 180.0;
  double radius = (beta > 0.0 && beta < std::numbers::pi) ? step / (2.0 * std::sin(beta / 2.0)) : 0.5 * step;
  if (!std::isnan(min_loop_radius)) radius = std::max(radius, min_loop_radius);

  const std::size_t segments = carrier.size() - 1;
  std::vector<double> seg_len(segments);
  std::vector<double> cum_end(segments);
  double total = 0.0;
  for (std::size_t k = 0; k < segments; ++k) {
    seg_len[k] = std::hypot(carrier[k + 1].x - carrier[k].x, carrier[k + 1].y - carrier[k].y);
    total += seg_len[k];
    cum_end[k] = total;
  }
  // Later divisions by the total, including the one in the ramp callback, rely on this exit.
  if (total < 1e-12) return out;

  std::size_t n = capped_segments(total / step * kSamplesPerLoop, "trochoid segment count");
  n = std::max<std::size_t>(n, 2);

  out.reserve(n + 1);
  std::size_t k = 0;  // s only grows, so the segment search only moves forward
  for (std::size_t u = 0; u <= n; ++u) {
    // Computed from the index instead of accumulated, so rounding does not build up and the last
    // sample falls on the total length.
    const double s = static_cast<double>(u) / static_cast<double>(n) * total;
    // The phase depends on total carrier length, not on the segment, so the rotation continues
    // unbroken across corners.
    const double phase = s * 2.0 * std::numbers::pi / step;
    while (k < segments && cum_end[k] < s - 1e-12) ++k;
    // With segment lengths 3 and 4, s = 5 selects segment 1 and t = (5 - 3) / 4 = 0.5.
    std::size_t seg = k;
    double t = 1.0;
    if (seg < segments) {
      const double seg_start = seg == 0 ? 0.0 : cum_end[seg - 1];
      t = seg_len[seg] > 1e-12 ? std::min((s - seg_start) / seg_len[seg], 1.0) : 0.0;
    } else {
      seg = segments - 1;
    }
    const Point& p = carrier[seg];
    const Point& q = carrier[seg + 1];
    const Point mid{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
    const double len = seg_len[seg];
    // A segment too short to have a direction borrows +x, avoiding a division by zero.
    const Point dir = len > 1e-12 ? Point{(q.x - p.x) / len, (q.y - p.y) / len} : Point{1.0, 0.0};
    const Point left{-dir.y, dir.x};
    // Phase 0 lies to the left of travel and growing phase turns towards the front, which makes
    // the loop clockwise.
    const double a = radius * std::sin(phase);
    const double b = radius * std::cos(phase);
    out.push_back({mid.x + a * dir.x + b * left.x, mid.y + a * dir.y + b * left.y, height(s, total)});
  }
  return out;
}

}  // namespace

std::vector<Point3> get_trochoid_along_3d(const Polyline& carrier, double diameter, double engagement_angle_deg,
                                          double step_over_ratio, double min_loop_radius, double z) {
  return trochoid(carrier, diameter, engagement_angle_deg, step_over_ratio, min_loop_radius,
                  [z](double, double) { return z; });
}

std::vector<Point3> get_trochoid_along_3d_ramped(const Polyline& carrier, double diameter, double z_start,
                                                 double z_end, double engagement_angle_deg, double step_over_ratio,
                                                 double min_loop_radius) {
  return trochoid(carrier, diameter, engagement_angle_deg, step_over_ratio, min_loop_radius,
                  [z_start, z_end](double s, double total) {
                    return z_start + std::min(s / total, 1.0) * (z_end - z_start);
                  });
}

}  // namespace tolvik::geo::algo
