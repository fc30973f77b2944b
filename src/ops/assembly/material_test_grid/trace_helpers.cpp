/*
 * Builds the trace data for the grid: the attribute map describing its settings, and the event
 * that accompanies a move or line. Labels and cells both record through here, so they share one
 * running step number.
 */
#include "ops/assembly/material_test_grid/layout.hpp"

namespace tolvik::ops::assembly::material_test_grid {

using trace::MetaValue;

// Leaves out the area size, the fixed speed and power, and the speed label format, so the map
// alone can't rebuild a spec.
trace::MetaMap build_attrs(const MaterialTestGridSpec& s) {
  trace::MetaMap m;
  m["cols"] = MetaValue{s.cols};
  m["rows"] = MetaValue{s.rows};
  m["min_speed"] = MetaValue{s.min_speed};
  m["max_speed"] = MetaValue{s.max_speed};
  m["min_power"] = MetaValue{s.min_power};
  m["max_power"] = MetaValue{s.max_power};
  m["min_passes"] = MetaValue{s.min_passes};
  m["max_passes"] = MetaValue{s.max_passes};
  m["min_offset"] = MetaValue{s.min_offset};
  m["max_offset"] = MetaValue{s.max_offset};
  m["shape_size"] = MetaValue{s.shape_size};
  m["spacing"] = MetaValue{s.spacing};
  m["line_interval_mm"] = MetaValue{s.line_interval_mm};
  m["mode"] = MetaValue{s.mode};
  m["grid_mode"] = MetaValue{s.grid_mode};
  m["include_labels"] = MetaValue{s.include_labels};
  m["label_power"] = MetaValue{s.label_power};
  m["label_speed"] = MetaValue{std::int64_t(s.label_speed)};
  return m;
}

void record_move(Tracelet& t, bool travel, const geo::Point3& pos, const geo::Point3& prev,
                 std::optional<trace::MetaMap> meta) {
  TraceEventData e;
  e.kind = trace::KIND_MOVE;
  e.move_kind = travel ? 1 : 0;
  e.tool = trace::ToolSnapshot{pos.x, pos.y, pos.z, 0.0, prev.x, prev.y, prev.z};
  // The command must already be appended for the count to include it. The step is stored before it
  // is raised: an event gets 7, the next 8.
  e.progress = trace::ProgressSnapshot{t.step, static_cast<std::uint32_t>(t.ops.size()), 0};
  e.meta = std::move(meta);
  t.events.push_back(std::move(e));
  ++t.step;
}

}  // namespace tolvik::ops::assembly::material_test_grid
