#pragma once
// Gaussian smoothing of point runs and rings, corner-preserving polyline
// smoothing, and the obstacle-aware smoothing of travel paths (shortcutting,
// relaxation, Chaikin corner cuts and tangent blending).
#include <cstdint>
#include <optional>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::smooth {

// Largest smoothing amount accepted; beyond it the kernel (and the work per
// point) grows without any visible gain.
inline constexpr int kMaxSmoothingAmount = 10000;
// Most points a Chaikin pass may produce.
inline constexpr double kMaxChaikinPoints = 10'000'000.0;
// Travel smoothing resamples the path and relaxes every sample many times:
// more samples than this is a travel of tens of metres, refused.
inline constexpr double kMaxSmoothedPoints = 200'000.0;

struct GaussianKernel {
  std::vector<double> weights;  // odd length, symmetric, sums to 1
  double sigma = 0.0;
};

// Amount 0 is the identity kernel [1.0]. Throws lib::ValueError for a
// negative amount or one above kMaxSmoothingAmount.
GaussianKernel compute_gaussian_kernel(int amount);

// Convolves x and y of an open run with `kernel`, the ends fixed and z kept.
// `out` is cleared first and must not be `points`.
void smooth_sub_segment(const Polyline3& points, const std::vector<double>& kernel, Polyline3& out);

// The same on a ring (no repeated closing point); `out` gets n + 1 points,
// closed, for n >= 3, and a copy otherwise.
void smooth_circularly(const Polyline3& points, const std::vector<double>& kernel, Polyline3& out);

// Resamples, then smooths each stretch between corners (vertices turning by
// more than 180 deg minus the threshold) on its own, so corners stay put.
// is_closed: nullopt detects closedness from the end points.
Polyline3 smooth_polyline_3d(const Polyline3& points, int amount, double corner_angle_threshold,
                             std::optional<bool> is_closed);

// Travel paths. `bounds` is compute_polygon_bounds(obstacles).
Polyline shortcut_path(const Polyline& points, const Polygons& obstacles, const std::vector<Rect>& bounds,
                       double clearance);
Polyline smooth_path(const Polyline& points, const Polygons& obstacles, int amount, double clearance);
// From `last` to `first` through `waypoints`.
Polyline build_smoothed_path(Point last, Point first, const Polyline& waypoints, const Polygons& obstacles,
                             const std::vector<Rect>& bounds, double clearance, int amount);
Polyline chaikin_corner_cut(const Polyline& points, const Polygons& obstacles, const std::vector<Rect>& bounds,
                            double clearance, std::uint64_t iterations);
// Inserts a tangent point at either end of `link` (in place).
void blend_tangent(Polyline& link, const Polyline& prev_tail, const Polyline& next_head, double margin);

}  // namespace tolvik::geo::algo::smooth
