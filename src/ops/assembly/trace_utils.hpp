#pragma once
// Helpers that put values into trace metadata maps.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "geo/types.hpp"
#include "trace/records.hpp"

namespace tolvik::ops::assembly {

using trace::MetaMap;
using trace::MetaValue;

// Each replaces a value already stored under `key`.
void meta_insert_f64(MetaMap& map, const std::string& key, double value);
void meta_insert_i64(MetaMap& map, const std::string& key, std::int64_t value);
void meta_insert_u32(MetaMap& map, const std::string& key, std::uint32_t value);
void meta_insert_bool(MetaMap& map, const std::string& key, bool value);

// [[x, y], ...] as a List of two-F64 Lists.
MetaValue polygon_to_meta(const geo::Polygon& polygon);
std::vector<MetaValue> polygon_to_meta(const geo::Polygons& polygons);
MetaValue xy_points_to_meta(const std::vector<std::pair<double, double>>& points);

}  // namespace tolvik::ops::assembly
