#pragma once
// What the clearing loop writes into the tracelet: the commands of its moves
// and the trace events that report them.
#include <cstdint>
#include <string>

#include <utility>

#include "ops/assembly/adaptive/tool.hpp"
#include "ops/assembly/adaptive/trace_helpers.hpp"
#include "ops/assembly/mod.hpp"
#include "ops/part/part.hpp"
#include "trace/records.hpp"

namespace tolvik::ops::assembly::adaptive::loop {

using geo::Point;
using geo::Point3;
using part::part::FaceState;
using tool::Tool;

// How deep the tool disk at a point stands in stock, for the trace: the angle
// of its circle outside the cleared area, the circular segment that angle cuts
// and the radial depth of the stock.
struct Engagement {
  double angle = 0.0, area = 0.0, chord = 0.0;
};

// The move kind of a cutting move in the trace.
inline constexpr std::uint8_t kCutMove = 0;

class LoopTrace {
 public:
  LoopTrace(Tracelet& t, const FaceState& face) : t_(t), face_(face) {}

  void init(const Tool& tool) {
    if (!t_.keep_events) return;
    push(trace::KIND_INIT, NO_MOVE_KIND, tool, tool.pos, trace::ProgressSnapshot{0, ops_len(), 0},
         trace_helpers::init_meta(face_.cleared, face_));
  }
  // The state, then the travel to the first pose at cutting depth.
  void enter(const State& state, Point3 at) {
    t_.ops.apply_state(state);
    t_.ops.move_to(at.x, at.y, at.z);
    t_.position = at;
    t_.maybe_flush();
  }
  // Up from where the tool stands to `safe_z` and across to above `to`.
  void over(Point3 from, Point to, double safe_z) {
    if (from.z < safe_z) t_.ops.move_to(from.x, from.y, safe_z);
    t_.ops.move_to(to.x, to.y, safe_z);
    t_.position = {to.x, to.y, safe_z};
    t_.maybe_flush();
  }
  void line(Point3 to) {
    t_.ops.line_to(to.x, to.y, to.z);
    t_.position = to;
    t_.maybe_flush();
  }
  // A cut event counts a step.
  void cut(const Tool& at, Point3 from, std::uint32_t iters, const Engagement& e, double cut_area,
           double iteration_angle) {
    if (t_.keep_events)
      push(trace::KIND_MOVE, kCutMove, at, from, trace::ProgressSnapshot{t_.step, ops_len(), 0},
           trace_helpers::cut_meta(at, face_.cleared, face_, iters, e.angle, e.area, e.chord, cut_area,
                                   iteration_angle));
    ++t_.step;
  }
  void resume(const Tool& at, EventMeta meta) {
    push(trace::KIND_RESUME, NO_MOVE_KIND, at, at.pos, trace::ProgressSnapshot{t_.step, ops_len(), 0},
         std::move(meta));
  }
  // The exit event carries the same text as the caller's warning.
  void warn_at_exit(const std::string& text) {
    if (!t_.keep_events) return;
    t_.events.back().meta->insert_or_assign("warning", trace::MetaValue{text});
  }

 private:
  std::uint32_t ops_len() const { return static_cast<std::uint32_t>(t_.ops.size()); }
  void push(std::uint8_t kind, std::uint8_t move_kind, const Tool& at, Point3 prev, trace::ProgressSnapshot progress,
            EventMeta meta) {
    TraceEventData ev;
    ev.kind = kind;
    ev.move_kind = move_kind;
    ev.tool = trace::ToolSnapshot{at.pos.x, at.pos.y, at.pos.z, at.heading, prev.x, prev.y, prev.z};
    ev.progress = progress;
    ev.meta = std::move(meta);
    t_.events.push_back(std::move(ev));
  }

  Tracelet& t_;
  const FaceState& face_;
};

}  // namespace tolvik::ops::assembly::adaptive::loop
