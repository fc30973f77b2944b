#pragma once
// What the Python assembly functions return, and its trace-file export.
#include <optional>
#include <string>
#include <vector>

#include "ops/assembly/tracelet.hpp"
#include "ops/cut/tool_pose.hpp"
#include "trace/writer.hpp"

namespace tolvik::ops::assembly {

struct AssemblyResult {
  std::optional<trace::MetaMap> attrs;
  EventLog events;
  Ops ops;
  ToolPose start;
  ToolPose end;
};

// Writes `events` in order as events of `span` through the tracer.
void emit_trace_events(trace::Tracer& tracer, std::uint32_t span, const std::string& source,
                       const EventLog& events);

// Writes the result as a root "workplan" span holding one span for the
// assembler with its events (or an init/exit pair when it has none).
// Returns the error text when the file cannot be created or completed.
std::optional<std::string> write_trace(const AssemblyResult& result, const std::string& path,
                                       const std::string& source, const std::string& label);

}  // namespace tolvik::ops::assembly
