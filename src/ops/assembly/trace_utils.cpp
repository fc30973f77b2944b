/*
 * Converts plain numbers and 2D geometry into MetaValue entries for trace metadata. The geometry
 * converters all build on the same two-element coordinate list, so polygons and loose points come
 * out in one shape.
 */
#include "ops/assembly/trace_utils.hpp"

namespace tolvik::ops::assembly {

namespace {
MetaValue xy(double x, double y) {
  return MetaValue{std::vector<MetaValue>{MetaValue{x}, MetaValue{y}}};
}
}  // namespace

void meta_insert_f64(MetaMap& map, const std::string& key, double value) {
  map.insert_or_assign(key, MetaValue{value});
}
void meta_insert_i64(MetaMap& map, const std::string& key, std::int64_t value) {
  map.insert_or_assign(key, MetaValue{value});
}
void meta_insert_u32(MetaMap& map, const std::string& key, std::uint32_t value) {
  map.insert_or_assign(key, MetaValue{value});
}
void meta_insert_bool(MetaMap& map, const std::string& key, bool value) {
  map.insert_or_assign(key, MetaValue{value});
}

// Vertices go out in stored order and no closing point is added; an empty polygon gives an empty
// list.
MetaValue polygon_to_meta(const geo::Polygon& polygon) {
  std::vector<MetaValue> items;
  items.reserve(polygon.size());
  for (const auto& p : polygon) items.push_back(xy(p.x, p.y));
  return MetaValue{std::move(items)};
}

// Returns a bare vector, one entry per polygon, so a caller that wants a single MetaValue has to
// wrap it.
std::vector<MetaValue> polygon_to_meta(const geo::Polygons& polygons) {
  std::vector<MetaValue> out;
  out.reserve(polygons.size());
  for (const auto& p : polygons) out.push_back(polygon_to_meta(p));
  return out;
}

MetaValue xy_points_to_meta(const std::vector<std::pair<double, double>>& points) {
  std::vector<MetaValue> items;
  items.reserve(points.size());
  for (const auto& [x, y] : points) items.push_back(xy(x, y));
  return MetaValue{std::move(items)};
}

}  // namespace tolvik::ops::assembly
