/*
 * Places points along 3D segments, cuts scan lines by such fractions, solves quadratics and
 * interpolates over triangles, with no shared state. The segment functions pass around one delta
 * array: compute_segment_delta_3d builds it, and the projections expect it together with the start
 * of that same segment. barycentric_interpolate relies on get_barycentric_weights and reads its
 * all-zero result as the mark of a degenerate triangle.
 */
#include "geo/algo/interp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "lib/error.hpp"

namespace tolvik::geo::algo::interp {

namespace {

double clamp_t(Point3 origin, Point3 q, const std::array<double, 4>& delta) {
  // Divides by the squared length, so both callers turn away very short segments first.
  const double t =
      ((q.x - origin.x) * delta[0] + (q.y - origin.y) * delta[1] + (q.z - origin.z) * delta[2]) / delta[3];
  return std::clamp(t, 0.0, 1.0);
}

// Truncation towards zero with saturation; negative and NaN give 0.
std::size_t to_index(double v) {
  if (!(v > 0.0)) return 0;
  // Casting a double beyond the integer range is undefined, so the bound is tested before the
  // cast.
  if (v >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(v);
}

}  // namespace

std::array<double, 4> compute_segment_delta_3d(Point3 start, Point3 end) {
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double dz = end.z - start.z;
  return {dx, dy, dz, dx * dx + dy * dy + dz * dz};
}

double project_t_along_segment(Point3 origin, Point3 point, const std::array<double, 4>& delta) {
  if (delta[3] <= 1e-9) return 0.0;
  return clamp_t(origin, point, delta);
}

std::pair<double, double> compute_t_range(Point3 origin, Point3 new_start, Point3 new_end,
                                          const std::array<double, 4>& delta) {
  if (delta[3] <= 1e-9) return {0.0, 1.0};
  // The ends are not sorted: a sub-segment running against the segment gives first > second.
  return {clamp_t(origin, new_start, delta), clamp_t(origin, new_end, delta)};
}

std::vector<std::uint8_t> slice_scanline_data(const std::vector<std::uint8_t>& data, double t_start,
                                              double t_end) {
  const double n = static_cast<double>(data.size());
  // With 10 bytes, 0.25 to 0.75 scales to 2.5 and 7.5 and keeps bytes 2 to 6. Slices that share a
  // fraction meet without gap or overlap.
  const std::size_t start = to_index(t_start * n);
  const std::size_t end = to_index(t_end * n);
  if (start > end || end > data.size()) {
    throw lib::ValueError("slice range " + std::to_string(start) + ".." + std::to_string(end) +
                          " is outside the " + std::to_string(data.size()) + " bytes of the scan line");
  }
  return std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(start),
                                   data.begin() + static_cast<std::ptrdiff_t>(end));
}

std::pair<std::optional<double>, std::optional<double>> solve_quadratic(double a, double b, double c) {
  if (std::fabs(a) <= 1e-9) {
    if (std::fabs(b) <= 1e-9) return {std::nullopt, std::nullopt};
    return {-c / b, std::nullopt};
  }
  const double disc = b * b - 4.0 * a * c;
  if (disc < 0.0) return {std::nullopt, std::nullopt};
  const double sq = std::sqrt(disc);
  double r1 = (-b + sq) / (2.0 * a);
  double r2 = (-b - sq) / (2.0 * a);
  // For a > 0 the root with +sq is the larger: 1, -3, 2 gives 2 and 1, swapped here. A zero
  // discriminant returns the same root twice.
  if (r2 < r1) std::swap(r1, r2);
  return {r1, r2};
}

std::array<double, 3> get_barycentric_weights(Point p, Point va, Point vb, Point vc) {
  const Point e0 = vb - va;
  const Point e1 = vc - va;
  const Point e2 = p - va;
  const double d00 = dot(e0, e0);
  const double d01 = dot(e0, e1);
  const double d11 = dot(e1, e1);
  const double d20 = dot(e2, e0);
  const double d21 = dot(e2, e1);
  // Zero when the edges are parallel or one has no length; otherwise the divisor of Cramer's rule
  // for s and t.
  const double denom = d00 * d11 - d01 * d01;
  if (std::fabs(denom) < 1e-24) return {0.0, 0.0, 0.0};
  const double s = (d11 * d20 - d01 * d21) / denom;
  const double t = (d00 * d21 - d01 * d20) / denom;
  return {1.0 - s - t, s, t};
}

double barycentric_interpolate(Point p, Point va, Point vb, Point vc, double ua, double ub, double uc) {
  const auto w = get_barycentric_weights(p, va, vb, vc);
  // Real weights sum to about 1, so a zero sum can only mean the degenerate case, which gets the
  // plain mean.
  if (std::fabs(w[0] + w[1] + w[2]) < 1e-24) return (ua + ub + uc) / 3.0;
  const double r = std::clamp(w[0], 0.0, 1.0);
  const double s = std::clamp(w[1], 0.0, 1.0);
  const double t = std::clamp(w[2], 0.0, 1.0);
  // Weights (-0.5, 1, 0.5) clamp to (0, 1, 0.5), and dividing by 1.5 makes them sum to 1 again.
  return (r * ua + s * ub + t * uc) / std::max(r + s + t, 1e-24);
}

}  // namespace tolvik::geo::algo::interp
