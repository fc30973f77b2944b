#include "ops/assembly/adaptive/wallhug.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::assembly::adaptive::wallhug {

namespace polygon = geo::shape::polygon;

std::vector<ToolPose> WallHugSegments::ordered_points() const {
  std::vector<ToolPose> out = current;
  for (const auto& seg : finished) out.insert(out.end(), seg.begin(), seg.end());
  return out;
}

void WallHugTracker::on_step(Point3 position, const Polygons& valid_area, double heading, double radius) {
  double d = std::numeric_limits<double>::max();
  {
    TOLVIK_PROF("tolvik::ops::assembly::adaptive::wallhug::envelope_distance");
    if (const auto c = polygon::get_polygons_closest_point(valid_area, position.x, position.y))
      d = std::sqrt(c->second.distance_squared);
  }
  const bool near = d < radius + 1e-9;
  const ToolPose pose{position, heading};
  if (!on_wall) {
    if (near) {
      on_wall = true;
      plateau_count = 0;
      nearest = {pose, d};
    }
    return;
  }
  if (!near) {
    if (nearest) segments.current.push_back(nearest->first);
    nearest.reset();
    on_wall = false;
    plateau_count = 0;
    return;
  }
  if (!nearest) return;
  const auto old = *nearest;
  nearest.reset();
  const double d0 = old.second;
  if (d0 > d) {
    nearest = {pose, d};
    plateau_count = 0;
  } else if (d > d0 + 1e-9) {
    segments.current.push_back(old.first);
    on_wall = false;
    plateau_count = 0;
  } else {
    ++plateau_count;
    if (plateau_count > 3) {
      segments.current.push_back(old.first);
      plateau_count = 0;
    }
    nearest = old;
  }
}

void WallHugTracker::prune(Point3 position, double radius) {
  const double r2 = radius * radius;
  for (auto& seg : segments.finished)
    std::erase_if(seg, [&](const ToolPose& p) {
      const double dx = p.pos.x - position.x, dy = p.pos.y - position.y;
      return !(dx * dx + dy * dy > r2);
    });
  std::erase_if(segments.finished, [](const std::vector<ToolPose>& s) { return s.empty(); });
}

void WallHugTracker::close_segment() {
  nearest.reset();
  on_wall = false;
  if (!segments.current.empty()) {
    segments.finished.push_back(std::move(segments.current));
    segments.current.clear();
  }
}

std::vector<std::uint32_t> WallHugTracker::segment_counts_ref() const {
  std::vector<std::uint32_t> out;
  out.reserve(segments.finished.size() + 1);
  out.push_back(static_cast<std::uint32_t>(segments.current.size()));
  for (const auto& seg : segments.finished) out.push_back(static_cast<std::uint32_t>(seg.size()));
  return out;
}

}  // namespace tolvik::ops::assembly::adaptive::wallhug
