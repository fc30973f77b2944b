/*
 * Declares four free functions that each return a trace::MetaMap by value and take what they
 * describe as arguments: one from the contours and their walk order, the others from plain numbers
 * and a flag.
 */
#pragma once
// The profile's trace metadata: span attributes and event meta maps.
#include <cstdint>
#include <vector>

#include "geo/types.hpp"
#include "trace/records.hpp"

namespace tolvik::ops::assembly::profile {

trace::MetaMap build_attrs(const geo::Polygons& contours, const std::vector<std::uint32_t>& walk_order);
trace::MetaMap init_meta(std::uint32_t polygon_idx);
trace::MetaMap feed_change_meta(std::int32_t old_feed, std::int32_t new_feed);
trace::MetaMap cut_meta(std::uint32_t polygon_idx, std::int32_t feed, std::uint32_t reductions, bool polygon_start,
                        double cumulative_distance, double perimeter, double wall_distance, double step_length);

}  // namespace tolvik::ops::assembly::profile
