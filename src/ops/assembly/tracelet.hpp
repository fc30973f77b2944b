#pragma once
// Tracelet: the incremental Ops builder of assembly, with the tool's last
// position, recorded trace events, span attributes and chunk streaming.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ops/assembly/event_log.hpp"
#include "ops/container/ops.hpp"
#include "ops/state.hpp"
#include "trace/records.hpp"

namespace tolvik::ops::assembly {

using container::Ops;
using geo::Point3;

struct StepStart {
  std::size_t step_index = 0;
  std::string label;
};
struct OpsChunk {
  std::size_t ops_total = 0;
  std::vector<OpNode> commands;
};
struct StepEnd {
  std::size_t step_index = 0;
};
using ProgressEvent = std::variant<StepStart, OpsChunk, StepEnd>;
using ChunkCallback = std::function<void(ProgressEvent)>;

class Tracelet {
 public:
  Tracelet() = default;
  static Tracelet with_callback(ChunkCallback callback, std::size_t flush_interval);

  void push_raw(OpNode node);
  // Sends the commands appended since the last chunk on every
  // flush_interval-th call.
  void maybe_flush();
  // The recorded events, or move events synthesised from the commands
  // appended since the last drain when none were recorded.
  EventLog drain();
  Ops into_ops() &&;

  Ops ops;
  std::optional<trace::MetaMap> attrs;
  EventLog events;
  // False when the caller keeps only the Ops: an assembler may then leave out
  // the events whose metadata is costly to compute.
  bool keep_events = true;
  std::size_t drained = 0;
  Point3 position;
  Point3 prev_position;
  double heading = 0.0;
  std::uint32_t step = 0;
  std::string text_a, text_b;  // scratch buffers for assemblers that format labels

 private:
  ChunkCallback callback_;
  std::size_t flush_interval_ = 0;
  std::size_t pending_ = 0;
  std::size_t flushed_ = 0;
};

// Appends `state` (when given) then the points: the first by move-to when
// `travel_first`, every other by line-to.
void write_polyline(Tracelet& t, const std::vector<Point3>& points, bool travel_first, const State* state);

}  // namespace tolvik::ops::assembly
