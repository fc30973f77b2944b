/*
 * Computes the area a disk newly covers per unit of travel when it moves one step forward,
 * counting only the part beyond the chord at radius minus advance.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "lib/error.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/adaptive/clearing_params.hpp"

namespace tolvik::ops::assembly::adaptive {

namespace {

// Area of the disk of radius r beyond the chord at signed distance x.
double segment_beyond(double x, double r) {
  if (x >= r) return 0.0;
  if (x <= -r) return std::numbers::pi * r * r;
  return std::numbers::pi / 2.0 * r * r - x * std::sqrt(std::max(r * r - x * x, 0.0)) -
         r * r * std::asin(std::clamp(x / r, -1.0, 1.0));
}

}  // namespace

double target_area_per_distance(double radius, double advance, double step_length) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::target_area_per_distance");
  const double r = radius, a = advance, s = step_length;
  if (r <= 0.0 || s <= 0.0) return std::max(a, 0.0);
  if (std::isnan(r))
    throw lib::TolvikError(lib::ErrorKind::InternalError, "clamp window [NaN, NaN] is empty or NaN");
  const double h = std::clamp(r - a, -r, r);
  // At lateral offset y the step gains min(s, 2 * sqrt(r * r - y * y)): the full step up to o, the
  // whole chord beyond it. With r = 3, a = 1, s = 1, h is 2, o about 2.958 and the result about
  // 0.986.
  const double o = std::sqrt(std::max(r * r - s * s * 0.25, 0.0));
  double area;
  if (h >= o)
    area = segment_beyond(h, r);
  else if (h >= -o)
    area = segment_beyond(o, r) + (o - h) * s;
  else
    area = segment_beyond(h, r) - segment_beyond(-o, r) + segment_beyond(o, r) + 2.0 * o * s;
  return area / s;
}

}  // namespace tolvik::ops::assembly::adaptive
