#pragma once
// The tool centre with its heading: start and end of every toolpath.
#include "geo/types.hpp"

namespace tolvik::ops {

struct ToolPose {
  geo::Point3 pos;
  double heading = 0.0;  // radians, counter-clockwise from +x
};

}  // namespace tolvik::ops
