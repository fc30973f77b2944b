/*
 * Keeps two short memories of the cutter's motion and turns them into steering values. Pushed
 * directions fill a fixed window whose vector mean gives the smoothed heading, and steering angles
 * feed a halving average that is clamped when read as a prediction. Both reads leave the state
 * untouched, so the push and update calls alone move it on.
 */
#include "ops/assembly/adaptive/tool.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "lib/error.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::tool {

Tool Tool::make(Point3 pos, double heading, double radius) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::tool::new");
  Tool t;
  t.gyro.fill({std::cos(heading), std::sin(heading)});
  t.pos = pos;
  t.heading = heading;
  t.radius = radius;
  // All slots count from the start, so the first pushed direction weighs one fifth; after
  // reset_gyro it weighs half.
  t.gyro_len = kGyroSlots;
  return t;
}

void Tool::push_gyro(Point dir) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::tool::push_gyro");
  // The ranges overlap, so the copy runs from the back; the oldest direction drops out.
  std::copy_backward(gyro.begin(), gyro.end() - 1, gyro.end());
  gyro[0] = dir;
  gyro_len = std::min<std::uint64_t>(gyro_len + 1, kGyroSlots);
}

void Tool::reset_gyro() {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::tool::reset_gyro");
  gyro.fill({std::cos(heading), std::sin(heading)});
  gyro_len = 1;
  predictor = 0.0;
}

double Tool::smoothed_heading() const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::tool::smoothed_heading");
  if (gyro_len == 0) return heading;
  if (gyro_len > kGyroSlots)
    throw lib::TolvikError(lib::ErrorKind::InternalError,
                           "gyro_len " + std::to_string(gyro_len) + " out of range for 5 slots");
  Point sum{0.0, 0.0};
  // Summing vectors instead of angles avoids the jump at +-pi; a longer direction weighs more.
  for (std::size_t i = 0; i < gyro_len; ++i) sum = sum + gyro[i];
  const double n = static_cast<double>(gyro_len);
  const Point mean{sum.x / n, sum.y / n};
  // Opposite directions cancel: no mean direction.
  if (geo::length(mean) < 1e-9) return heading;
  return std::atan2(mean.y, mean.x);
}

void Tool::update_predictor(double delta) {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::tool::update_predictor");
  // From 0, two deltas of 0.4 give 0.2, then 0.3.
  predictor = 0.5 * delta + 0.5 * predictor;
}

double Tool::predicted_angle(double max_deflection) const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::tool::predicted_angle");
  const double half = 0.5 * max_deflection;
  // Written negated so that NaN fails too.
  if (!(half >= 0.0))
    throw lib::TolvikError(lib::ErrorKind::InternalError, "clamp window [" + std::to_string(-half) + ", " +
                                                              std::to_string(half) + "] is empty or NaN");
  return std::clamp(predictor, -half, half);
}

double Tool::raw_predictor() const {
  TOLVIK_PROF("tolvik::ops::assembly::adaptive::tool::raw_predictor");
  return predictor;
}

}  // namespace tolvik::ops::assembly::adaptive::tool
