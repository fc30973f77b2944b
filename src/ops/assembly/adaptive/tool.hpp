#pragma once
// The moving cutter of adaptive clearing: position, heading, radius, a ring
// of recent travel directions whose mean steadies the heading, and a decaying
// average of recent steering angles used as the stepper's first guess.
#include <array>
#include <cstdint>

#include "geo/types.hpp"

namespace tolvik::ops::assembly::adaptive::tool {

using geo::Point;
using geo::Point3;

inline constexpr std::size_t kGyroSlots = 5;

struct Tool {
  std::array<Point, kGyroSlots> gyro{};  // slot 0 newest; stored unnormalised
  Point3 pos;
  double heading = 0.0;
  double radius = 0.0;
  std::uint64_t gyro_len = 0;  // slots counted from 0 that take part, at most 5
  double predictor = 0.0;

  static Tool make(Point3 pos, double heading, double radius);
  void push_gyro(Point dir);
  void reset_gyro();
  double smoothed_heading() const;
  void update_predictor(double delta);
  // The predictor within +-max_deflection / 2; a negative or NaN bound is an
  // internal error.
  double predicted_angle(double max_deflection) const;
  double raw_predictor() const;
};

}  // namespace tolvik::ops::assembly::adaptive::tool
