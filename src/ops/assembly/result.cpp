/*
 * Replays an assembly result into a trace file. write_trace opens the tracer, enters a root span
 * and a child span with the result's attributes, and lets emit_trace_events write the stored
 * events one by one.
 */
#include "ops/assembly/result.hpp"

namespace tolvik::ops::assembly {

void emit_trace_events(trace::Tracer& tracer, std::uint32_t span, const std::string& source,
                       const EventLog& events) {
  if (!tracer.enabled()) return;
  for (const auto& e : events) {
    // Init and move events always get a tool snapshot, a default one if the event has none; other
    // kinds pass their optional tool on as it is.
    if (e.kind == trace::KIND_INIT) {
      tracer.init(span, source, e.tool.value_or(trace::ToolSnapshot{}), e.progress.value_or(trace::ProgressSnapshot{}),
                  e.meta.to_map());
    } else if (e.kind == trace::KIND_MOVE) {
      // An event without a move kind is written as kind 0.
      tracer.move_point(span, source, e.move_kind == NO_MOVE_KIND ? 0 : e.move_kind,
                        e.tool.value_or(trace::ToolSnapshot{}), e.progress, e.meta.to_map());
    } else {
      tracer.event(span, source, e.kind, e.tool, e.progress, e.meta.to_map());
    }
  }
}

std::optional<std::string> write_trace(const AssemblyResult& r, const std::string& path, const std::string& source,
                                       const std::string& label) {
  trace::Tracer tracer = trace::Tracer::open(path);
  if (!tracer.enabled()) return tracer.open_error();
  std::uint32_t root = tracer.enter(0, "workplan", "Standalone", std::nullopt);
  std::uint32_t span = tracer.enter(root, source, label, r.attrs);
  if (!r.events.empty()) {
    emit_trace_events(tracer, span, source, r.events);
  } else {
    const auto& s = r.start;
    const auto& e = r.end;
    // The same position fills both coordinate triples of the snapshot, on either side of the
    // heading.
    tracer.init(span, source, {s.pos.x, s.pos.y, s.pos.z, s.heading, s.pos.x, s.pos.y, s.pos.z},
                trace::ProgressSnapshot{}, std::nullopt);
    tracer.event(span, source, trace::KIND_EXIT,
                 trace::ToolSnapshot{e.pos.x, e.pos.y, e.pos.z, e.heading, e.pos.x, e.pos.y, e.pos.z}, std::nullopt,
                 std::nullopt);
  }
  // The child span is closed before its root, and both before finish.
  tracer.exit(span, source);
  tracer.exit(root, "workplan");
  return tracer.finish();
}

}  // namespace tolvik::ops::assembly
