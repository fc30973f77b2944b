/*
 * Builds a command list while following the tool position, and passes the result on as chunks sent
 * to a callback and as trace events on drain. Streaming and draining keep separate cursors into
 * the same list, so neither disturbs the other. Code that appends to the list directly must also
 * set the position and call maybe_flush, as write_polyline does.
 */
#include "ops/assembly/tracelet.hpp"

#include <cmath>

namespace tolvik::ops::assembly {

Tracelet Tracelet::with_callback(ChunkCallback callback, std::size_t flush_interval) {
  Tracelet t;
  t.callback_ = std::move(callback);
  t.flush_interval_ = flush_interval;
  return t;
}

void Tracelet::push_raw(OpNode node) {
  if (const Point3* p = node.end()) position = *p;
  ops.push(std::move(node));
  maybe_flush();
}

void Tracelet::maybe_flush() {
  if (!callback_) return;
  // Counts calls, not commands: with an interval of 3 the third call sends everything since the
  // last chunk, state commands included. An interval of 0 or 1 sends on every call.
  if (++pending_ < flush_interval_) return;
  const auto& cmds = ops.cmds();
  OpsChunk chunk{cmds.size(), std::vector<OpNode>(cmds.begin() + static_cast<std::ptrdiff_t>(flushed_), cmds.end())};
  callback_(std::move(chunk));
  flushed_ = ops.size();
  pending_ = 0;
}

EventLog Tracelet::drain() {
  const auto& cmds = ops.cmds();
  if (events.empty()) {
    Point3 prev = prev_position;
    double h = heading;
    auto total = static_cast<std::uint32_t>(cmds.size());
    std::uint32_t i = 0;
    for (std::size_t k = drained; k < cmds.size(); ++k) {
      const Point3* end = cmds[k].end();
      if (!end) continue;
      Point3 p = *end;
      double dx = p.x - prev.x, dy = p.y - prev.y;
      // A purely vertical move keeps the previous heading, since atan2(0, 0) would turn it to 0.
      if (std::abs(dx) > 1e-12 || std::abs(dy) > 1e-12) h = std::atan2(dy, dx);
      TraceEventData e;
      e.kind = trace::KIND_MOVE;
      e.move_kind = cmds[k].is_cutting() ? 0 : 1;
      e.tool = trace::ToolSnapshot{p.x, p.y, p.z, h, prev.x, prev.y, prev.z};
      e.progress = trace::ProgressSnapshot{i++, total, 0};
      events.push_back(std::move(e));
      prev = p;
    }
  }
  drained = cmds.size();
  EventLog out = std::move(events);
  // A moved-from log is not guaranteed to be empty, and the next drain tests for emptiness.
  events.clear();
  return out;
}

Ops Tracelet::into_ops() && { return std::move(ops); }

void write_polyline(Tracelet& t, const std::vector<Point3>& points, bool travel_first, const State* state) {
  if (state) t.ops.apply_state(*state);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point3& p = points[i];
    if (i == 0 && travel_first) {
      t.ops.move_to(p.x, p.y, p.z);
    } else {
      t.ops.line_to(p.x, p.y, p.z);
    }
    t.position = p;
    t.maybe_flush();
  }
}

}  // namespace tolvik::ops::assembly
