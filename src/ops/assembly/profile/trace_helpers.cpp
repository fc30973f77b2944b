/*
 * Packs profile data into string-keyed metadata maps for the trace. The functions share no state:
 * each fills a fresh map and returns it by value. Both profile functions store the result of
 * build_attrs before their first walk, so the contours are already recorded if a walk stops early.
 */
#include "ops/assembly/profile/trace_helpers.hpp"

#include "ops/assembly/trace_utils.hpp"

namespace tolvik::ops::assembly::profile {

// The entries of walk_order index into contours: an inner profile with two selected islands passes
// three contours and {0, 1, 2}, the wall first.
trace::MetaMap build_attrs(const geo::Polygons& contours, const std::vector<std::uint32_t>& walk_order) {
  trace::MetaMap m;
  m["offset_polys"] = trace::MetaValue{polygon_to_meta(contours)};
  std::vector<trace::MetaValue> order;
  order.reserve(walk_order.size());
  for (std::uint32_t i : walk_order) order.push_back(trace::MetaValue{i});
  m["walk_order"] = trace::MetaValue{std::move(order)};
  return m;
}

trace::MetaMap init_meta(std::uint32_t polygon_idx) {
  trace::MetaMap m;
  meta_insert_u32(m, "polygon_idx", polygon_idx);
  return m;
}

trace::MetaMap feed_change_meta(std::int32_t old_feed, std::int32_t new_feed) {
  trace::MetaMap m;
  meta_insert_bool(m, "feed_change", true);
  // Repeats new_feed_rate under the key cut_meta also uses, so one lookup serves both maps.
  meta_insert_i64(m, "current_feed_rate", new_feed);
  meta_insert_i64(m, "old_feed_rate", old_feed);
  meta_insert_i64(m, "new_feed_rate", new_feed);
  return m;
}

trace::MetaMap cut_meta(std::uint32_t polygon_idx, std::int32_t feed, std::uint32_t reductions, bool polygon_start,
                        double cumulative_distance, double perimeter, double wall_distance, double step_length) {
  trace::MetaMap m;
  meta_insert_u32(m, "target_polygon_idx", polygon_idx);
  meta_insert_f64(m, "cumulative_distance", cumulative_distance);
  meta_insert_f64(m, "polygon_perimeter", perimeter);
  meta_insert_f64(m, "wall_distance", wall_distance);
  meta_insert_i64(m, "current_feed_rate", feed);
  meta_insert_f64(m, "step_length", step_length);
  meta_insert_u32(m, "engagement_reductions", reductions);
  // Absent rather than false on other cuts, so readers must test for the key's presence.
  if (polygon_start) meta_insert_bool(m, "polygon_start", true);
  return m;
}

}  // namespace tolvik::ops::assembly::profile
