#pragma once
// Machine-time estimate: XY length at the current rate with a symmetric
// acceleration ramp at both ends of every move; dwells take their duration.
#include <vector>

#include "geo/types.hpp"
#include "ops/container/ops.hpp"
#include "ops/types.hpp"

namespace tolvik::ops::container {

// Carried from command to command; starts at the origin for every estimate.
struct SimState {
  geo::Point3 position;
  double feed_rate = 1000.0;   // mm/min
  double rapid_rate = 3000.0;  // mm/min

  static SimState start(const TimeParams& p) { return {{}, p.default_feed_rate, p.default_rapid_rate}; }
};

// Seconds; updates `sim` in place.
double command_duration(const OpNode& node, SimState& sim, double acceleration);
std::vector<double> compute_cumulative_time_index(const Ops& ops, const TimeParams& p);

}  // namespace tolvik::ops::container
