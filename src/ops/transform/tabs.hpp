#pragma once
// Holding tabs on outline cuts: each clip (x, y, width) interrupts the
// nearest outline subpath over `width` of arc length, either by a gap or by
// a lowered power. Only VECTOR_OUTLINE sections change; lengths are in XY.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ops/container/ops.hpp"
#include "ops/transform/clip.hpp"
#include "ops/transform/specs.hpp"

namespace tolvik::ops::transform {

enum class EventType : std::uint8_t { Enter = 0, Leave = 1 };
struct Event {
  double position = 0.0;
  EventType type = EventType::Enter;
};

// Enter and Leave of every region overlapping the open interval (start, end),
// stable-sorted by position.
std::vector<Event> collect_events(std::span<const TabRegion> regions, double segment_start, double segment_end);
// The part of the cubic between t0 and t1 (de Casteljau in XYZ); the ends are
// kept exactly when t0 <= 1e-9 / t1 >= 1 - 1e-9.
std::array<Point3, 4> extract_bezier_subsegment_3d(Point3 start, Point3 control1, Point3 control2, Point3 end,
                                                   double t0, double t1);
// XY length over 200 equal parameter steps, and the parameter at a length.
double sampled_cubic_length(Point3 start, Point3 control1, Point3 control2, Point3 end);
double cubic_t_at_length(Point3 start, Point3 control1, Point3 control2, Point3 end, double distance);
// The tab regions of one subpath, wrapped over the seam of a closed one and
// clamped to its length; in clip order.
std::vector<TabRegion> compute_gap_regions_from_original(const Ops& subpath, std::span<const ClipPoint> clips);

// In place. Clips with a non-finite coordinate or width are skipped.
void apply_tab_gaps(Ops& ops, std::span<const ClipPoint> clips);
// In place; `tab_power` is the absolute power inside a tab.
void apply_tab_power(Ops& ops, std::span<const ClipPoint> clips, double tab_power, double original_power);

}  // namespace tolvik::ops::transform
