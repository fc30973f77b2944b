#pragma once
// Where the adaptive cut came nearest to a wall of the pocket: good places to
// resume later. The tracker watches every accepted step and records the
// nearest pose of each wall contact when the contact ends.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"
#include "ops/cut/tool_pose.hpp"

namespace tolvik::ops::assembly::adaptive::wallhug {

using geo::Point3;
using geo::Polygons;

struct WallHugSegments {
  std::vector<ToolPose> current;                // since the last resume
  std::vector<std::vector<ToolPose>> finished;  // oldest first

  // `current`, then each finished segment in order.
  std::vector<ToolPose> ordered_points() const;
};

// The valid area's edges in a grid, for the distance to its boundary within a
// tool radius; made by the tracker on its first step.
struct WallIndex;

struct WallHugTracker {
  std::optional<std::pair<ToolPose, double>> nearest;
  WallHugSegments segments;
  std::uint32_t plateau_count = 0;
  bool on_wall = false;

  // After every accepted step; `valid_area` is the tool-centre region, the
  // same unchanged one at every step of one tracker.
  void on_step(Point3 position, const Polygons& valid_area, double heading, double radius);
  // Drops finished points within `radius` (XY) of the position.
  void prune(Point3 position, double radius);
  // At every resume: the open segment joins the finished ones.
  void close_segment();
  std::vector<std::uint32_t> segment_counts_ref() const;

 private:
  std::shared_ptr<const WallIndex> index_;
};

}  // namespace tolvik::ops::assembly::adaptive::wallhug
