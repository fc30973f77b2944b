// Gaussian kernels, open-run and ring convolution, corner-preserving smoothing.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>

#include "geo/algo/smooth.hpp"
#include "geo/shape/polygon3d.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::algo::smooth {

namespace {

void check_amount(int amount) {
  if (amount < 0) throw lib::ValueError("smoothing amount must not be negative");
  lib::require_count_at_most(amount, kMaxSmoothingAmount, "smoothing amount");
}

// NaN and out-of-range values are dealt with before the cast, because converting a double that the
// integer type cannot hold is undefined in C++.
std::int64_t saturating_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483648LL;
  return static_cast<std::int64_t>(v);
}

// x and y of the kernel applied around `centre`; `at` maps a shifted index to a point.
template <class At>
Point3 convolve(const std::vector<double>& kernel, std::int64_t centre, const Point3& keep_z, At at) {
  const auto k_len = static_cast<std::int64_t>(kernel.size());
  // With 2h + 1 weights half is h, so the middle weight falls on the centre: five weights around
  // index 7 read indices 5 to 9. An empty kernel skips the loop and yields x = y = 0.
  const std::int64_t half = k_len > 0 ? (k_len - 1) / 2 : 0;
  double x = 0.0, y = 0.0;
  for (std::int64_t k = 0; k < k_len; ++k) {
    const Point3& p = at(centre - half + k);
    x += kernel[static_cast<std::size_t>(k)] * p.x;
    y += kernel[static_cast<std::size_t>(k)] * p.y;
  }
  return {x, y, keep_z.z};
}

}  // namespace

GaussianKernel compute_gaussian_kernel(int amount) {
  check_amount(amount);
  GaussianKernel kernel;
  if (amount == 0) {
    kernel.weights = {1.0};
    return kernel;
  }
  // Amount 100 gives sigma 5.1, h = ceil(15.3) = 16 and so 33 weights; amount 1 gives sigma 0.15,
  // h = 1 and 3 weights.
  const double sigma = static_cast<double>(amount) / 100.0 * 5.0 + 0.1;
  const std::int64_t h = saturating_i32(std::ceil(3.0 * sigma));
  kernel.sigma = sigma;
  kernel.weights.reserve(static_cast<std::size_t>(2 * h + 1));
  double sum = 0.0;
  for (std::int64_t i = 0; i <= 2 * h; ++i) {
    const double r = static_cast<double>(i - h) / sigma;
    const double w = std::exp(-0.5 * r * r);
    kernel.weights.push_back(w);
    sum += w;
  }
  // The tails are cut off at about three sigma and the samples do not add up to 1 by themselves.
  // Without this division each pass would scale the points towards or away from the origin.
  for (double& w : kernel.weights) w /= sum;
  return kernel;
}

void smooth_sub_segment(const Polyline3& points, const std::vector<double>& kernel, Polyline3& out) {
  out.clear();
  const auto n = static_cast<std::int64_t>(points.size());
  if (n <= 2) {
    out = points;
    return;
  }
  out.reserve(points.size());
  out.push_back(points.front());
  const auto at = [&](std::int64_t j) -> const Point3& {
    // Indices past an end repeat the end point, so the weights still sum to 1 there: with five
    // points, index -2 reads point 0 and index 6 reads point 4.
    return points[static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, n - 1))];
  };
  for (std::int64_t i = 1; i + 1 < n; ++i) out.push_back(convolve(kernel, i, points[static_cast<std::size_t>(i)], at));
  out.push_back(points.back());
}

void smooth_circularly(const Polyline3& points, const std::vector<double>& kernel, Polyline3& out) {
  out.clear();
  const auto n = static_cast<std::int64_t>(points.size());
  if (n <= 2) {
    out = points;
    return;
  }
  out.reserve(points.size() + 1);
  const auto at = [&](std::int64_t j) -> const Point3& {
    // The remainder takes the sign of j in C++: for n = 5, j = -1 gives -1 and is lifted to 4. A
    // kernel longer than the ring simply wraps round more than once.
    std::int64_t r = j % n;
    if (r < 0) r += n;
    return points[static_cast<std::size_t>(r)];
  };
  for (std::int64_t i = 0; i < n; ++i) out.push_back(convolve(kernel, i, points[static_cast<std::size_t>(i)], at));
  out.push_back(out.front());
}

Polyline3 smooth_polyline_3d(const Polyline3& points, int amount, double corner_angle_threshold,
                             std::optional<bool> is_closed) {
  // Checked before the early return, so a bad amount throws even when the path is too short to
  // smooth.
  check_amount(amount);
  const std::size_t n = points.size();
  if (n < 3 || amount == 0) return points;
  const GaussianKernel kernel = compute_gaussian_kernel(amount);
  if (kernel.weights.size() < 2) return points;

  const bool closed = is_closed ? *is_closed : distance(points.front(), points.back()) < 1e-6;
  // A closed input is taken to repeat its first point at the end, and that repeat is left out so
  // the ring has no zero-length edge. An explicit is_closed of true drops the last point without
  // comparing the two.
  const Polyline3 base(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(closed ? n - 1 : n));
  Polyline3 ring;
  // Samples lie a quarter of sigma apart but not below 0.1: amount 100 asks for 1.275.
  shape::polygon3d::resample_polyline_3d(base, closed, ring, std::max(kernel.sigma * 0.25, 0.1));
  const std::size_t u = ring.size();
  if (u < 3) return points;

  std::vector<std::size_t> corners;
  // The ends of an open run count as corners, so the stretches between corners cover the whole
  // run. The search before push_back keeps the loop from listing them twice.
  if (!closed) corners = {0, u - 1};
  const double theta = corner_angle_threshold * std::numbers::pi / 180.0;
  for (std::size_t v = 0; v < u; ++v) {
    // The angle lies between the directions to both neighbours, so a straight run measures 180
    // degrees. With a threshold of 120, a 90 degree vertex is a corner and a 150 degree one is
    // not.
    const Point a = ring[(v + u - 1) % u].xy() - ring[v].xy();
    const Point b = ring[(v + 1) % u].xy() - ring[v].xy();
    const double lab = length(a) * length(b);
    // No lower clamp: a quotient below -1 gives NaN, which is never a corner.
    const double angle = lab < 1e-9 ? std::numbers::pi : std::acos(std::min(dot(a, b) / lab, 1.0));
    if (angle < theta && theta - angle >= 1e-12 && std::find(corners.begin(), corners.end(), v) == corners.end())
      corners.push_back(v);
  }
  // An open run starts its list with the last index, so sorting is needed before neighbouring
  // entries can bound a stretch.
  std::sort(corners.begin(), corners.end());

  Polyline3 result;
  if (closed && corners.empty()) {
    smooth_circularly(ring, kernel.weights, result);
    return result;
  }
  Polyline3 stretch, smoothed;
  const auto append_stretch = [&] {
    smooth_sub_segment(stretch, kernel.weights, smoothed);
    // The stretch's last point is left off because the next stretch starts with the same corner,
    // which smooth_sub_segment leaves unmoved.
    result.insert(result.end(), smoothed.begin(), smoothed.end() - 1);
  };
  result.reserve(u + 1);
  if (closed) {
    const std::size_t k = corners.size();
    for (std::size_t j = 0; j < k; ++j) {
      const std::size_t a = corners[j], b = corners[(j + 1) % k];
      stretch.clear();
      if (a < b) {
        stretch.assign(ring.begin() + static_cast<std::ptrdiff_t>(a),
                       ring.begin() + static_cast<std::ptrdiff_t>(b) + 1);
      } else {
        // This stretch runs over the ring's seam: corners 2 and 7 of ten points give 2..7, then
        // 7..9 followed by 0..2. A single corner has a == b and takes the whole loop from itself
        // back to itself.
        stretch.assign(ring.begin() + static_cast<std::ptrdiff_t>(a), ring.end());
        stretch.insert(stretch.end(), ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(b) + 1);
      }
      append_stretch();
    }
    if (!result.empty()) result.push_back(result.front());
    return result;
  }
  for (std::size_t j = 0; j + 1 < corners.size(); ++j) {
    stretch.assign(ring.begin() + static_cast<std::ptrdiff_t>(corners[j]),
                   ring.begin() + static_cast<std::ptrdiff_t>(corners[j + 1]) + 1);
    append_stretch();
  }
  // Each stretch omitted its last point, so the end of the run is still to be added.
  result.push_back(ring.back());
  return result;
}

}  // namespace tolvik::geo::algo::smooth
