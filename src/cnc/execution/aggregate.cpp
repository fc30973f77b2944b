#include "cnc/execution/aggregate.hpp"

#include <cmath>
#include <unordered_set>

#include "cnc/execution/callbacks.hpp"
#include "ops/assembly/mod.hpp"
#include "ops/container/time.hpp"
#include "ops/transform/affine.hpp"

namespace tolvik::cnc::execution {

namespace {

using ops::assembly::AssemblyOutput;
using ops::container::Ops;
using specs::AggregateOutput;
using specs::Marker;

// Z of the stock top: cutting depths are negative.
constexpr double kStockTop = 0.0;

void emit_marker(Ops& ops, const Marker& m) {
  switch (m.kind) {
    case Marker::Kind::JobStart: ops.job_start(); break;
    case Marker::Kind::JobEnd: ops.job_end(); break;
    case Marker::Kind::LayerStart: ops.layer_start(m.uid); break;
    case Marker::Kind::LayerEnd: ops.layer_end(m.uid); break;
    case Marker::Kind::WorkpieceStart: ops.workpiece_start(m.uid); break;
    case Marker::Kind::WorkpieceEnd: ops.workpiece_end(m.uid); break;
  }
}

void emit_markers(Ops& ops, const std::vector<Marker>& ms) {
  for (const Marker& m : ms) emit_marker(ops, m);
}

// The uniform XY scale that fits the output into the target; 1 when the
// output is not to be scaled.
double fit_scale(const AssemblyOutput& out, std::pair<double, double> target) {
  if (!out.is_scalable || !out.source_dimensions) return 1.0;
  const auto [sw, sh] = *out.source_dimensions;
  const auto [tw, th] = target;
  if (!(tw > 0.0 && th > 0.0)) return 1.0;
  // Either dimension off its target asks for the fit.
  if (!(std::abs(sw - tw) > 1e-9 || std::abs(sh - th) > 1e-9)) return 1.0;
  const double rx = tw / sw, ry = th / sh;
  double s = std::isnan(rx) ? ry : std::isnan(ry) ? rx : std::min(rx, ry);
  if (std::isnan(s) || !(std::abs(s - 1.0) > 1e-9)) return 1.0;
  return s;
}

// The first and last motion of a step's commands.
struct Span {
  geo::Point3 first_travel;  // the end of the first motion, when it is a travel
  bool starts_with_travel = false;
  geo::Point3 last;
};

std::optional<Span> motion_span(const Ops& ops) {
  std::optional<Span> span;
  for (const auto& c : ops.cmds()) {
    const geo::Point3* p = c.end();
    if (!p) continue;
    if (!span) span = Span{*p, !c.is_cutting(), *p};
    span->last = *p;
  }
  return span;
}

pipeline::PipelineError missing(const std::string& key) { return pipeline::PipelineError::other("missing dependency: " + key); }

}  // namespace

geo::Point3 world_pos(geo::Point3 p, const specs::RowMatrix& m) {
  if (specs::is_identity(m)) return p;
  auto row = [&](int r) { return m[r][0] * p.x + m[r][1] * p.y + m[r][2] * p.z + m[r][3]; };
  return {row(0), row(1), row(2)};
}

pipeline::StageOutcome OpsAggregate::run(pipeline::Callbacks& callbacks, const pipeline::Results& results) {
  Ops job;
  emit_markers(job, spec_.wrap_start);
  const std::size_t n = spec_.groups.size();
  for (std::size_t gi = 0; gi < n; ++gi) {
    const specs::AggregateGroup& group = spec_.groups[gi];
    if (callbacks.is_cancelled()) return pipeline::PipelineError::cancelled();
    callbacks.report_progress(static_cast<double>(gi) / static_cast<double>(n),
                              "aggregate: group " + std::to_string(gi + 1) + "/" + std::to_string(n));
    emit_markers(job, group.start_markers);
    if (!group.inputs.empty() && results.empty()) {
      if (callbacks.is_cancelled()) return pipeline::PipelineError::cancelled();
      return missing(group.inputs.front().source_key);
    }
    // Where the tool is: the end of the last motion appended to the job. The
    // links start there rather than at a step's reported end pose, which is
    // zero for a step or face that wrote nothing.
    std::optional<geo::Point3> prev_end;
    const double safe_z = group.link_mode.safe_z;
    for (const specs::AggregateInput& input : group.inputs) {
      if (callbacks.is_cancelled()) return pipeline::PipelineError::cancelled();
      auto it = results.find(input.source_key);
      if (it == results.end()) return missing(input.source_key);
      const pipeline::Any* value = it->second.get();
      if (const auto* a = pipeline::downcast<AssemblyOutput>(value)) {
        const double s = fit_scale(*a, input.target_dimensions);
        Ops copy = a->ops;
        if (s != 1.0) ops::transform::transform(copy, ops::transform::scaling_matrix(s, s, 1.0));
        if (!specs::is_identity(input.placement_matrix))
          ops::transform::transform(copy, specs::column_major(input.placement_matrix));
        const std::optional<Span> span = motion_span(copy);
        // A step without motion needs no link: travelling to its (zero) start
        // pose would go where no step asked.
        if (span && group.link_mode.sequential && prev_end) {
          // Its start: where its first travel goes, or, when it begins with a
          // cut, the start pose it assumes the tool is at.
          geo::Point3 start = span->first_travel;
          if (!span->starts_with_travel)
            start = world_pos({a->start.pos.x * s, a->start.pos.y * s, a->start.pos.z}, input.placement_matrix);
          // Straight up from the last cut, across at safe z, and down.
          job.move_to(prev_end->x, prev_end->y, safe_z);
          if (std::abs(start.x - prev_end->x) > 1e-12 || std::abs(start.y - prev_end->y) > 1e-12)
            job.move_to(start.x, start.y, safe_z);
          // Below the stock top the next step may begin over stock it has
          // yet to cut: the tool goes down there at feed, never at rapid.
          if (start.z < kStockTop && safe_z > kStockTop) {
            job.move_to(start.x, start.y, kStockTop);
            job.line_to(start.x, start.y, start.z);
          } else if (std::abs(start.z - safe_z) > 1e-12) {
            job.move_to(start.x, start.y, start.z);
          }
        }
        if (span) prev_end = span->last;
        job.extend(copy);
      } else if (const auto* g = pipeline::downcast<AggregateOutput>(value)) {
        // A nested job is appended as it is, unlinked; the tool ends where it ends.
        if (const std::optional<Span> span = motion_span(g->ops)) prev_end = span->last;
        job.extend(g->ops);
      } else {
        return pipeline::PipelineError::other("cannot aggregate output for dep: " + input.source_key);
      }
    }
    if (group.link_mode.sequential && prev_end && safe_z - 1e-12 > prev_end->z)
      job.move_to(prev_end->x, prev_end->y, safe_z);
    emit_markers(job, group.end_markers);
  }
  emit_markers(job, spec_.wrap_end);
  if (!spec_.transformers.empty()) {
    if (callbacks.is_cancelled()) return pipeline::PipelineError::cancelled();
    OpsCallbacksAdapter adapter(callbacks);
    ScaledCallbacks scaled(adapter, 0.8, 0.2);
    if (ops::transform::apply_transformers(job, spec_.transformers, scaled)) return pipeline::PipelineError::cancelled();
  }
  std::optional<double> estimate;
  const specs::MachineParams& mp = spec_.machine;
  if (mp.default_feed_rate > 0.0 || mp.default_rapid_rate > 0.0) {
    ops::container::SimState sim{{0.0, 0.0, 0.0}, mp.default_feed_rate, mp.default_rapid_rate};
    double total = 0.0;
    for (const auto& c : job.cmds()) total += ops::container::command_duration(c, sim, mp.acceleration);
    estimate = total;
  }
  callbacks.report_progress(1.0, "aggregate: done");
  return pipeline::box(AggregateOutput{std::move(job), estimate});
}

std::vector<std::string> OpsAggregate::source_keys() const {
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& g : spec_.groups)
    for (const auto& in : g.inputs)
      if (seen.insert(in.source_key).second) out.push_back(in.source_key);
  return out;
}

pipeline::StageOutcome restore_aggregate_output(const pipeline::Any& stored) {
  const auto* o = pipeline::downcast<AggregateOutput>(&stored);
  if (!o) return pipeline::PipelineError::other("cache type mismatch: expected AggregateOutput");
  return pipeline::box(specs::share(*o));
}

std::optional<pipeline::CacheEntryValue> prepare_aggregate_output(const pipeline::Any& output) {
  const auto* o = pipeline::downcast<AggregateOutput>(&output);
  if (!o) return std::nullopt;
  return pipeline::CacheEntryValue{pipeline::box(specs::share(*o)), 136 + specs::ops_size_bytes(o->ops)};
}

pipeline::StageOutcome OpsAggregate::restore_from_cache(const pipeline::Any& stored) {
  return restore_aggregate_output(stored);
}

std::optional<pipeline::CacheEntryValue> OpsAggregate::prepare_cache_entry(const pipeline::Any& output) {
  return prepare_aggregate_output(output);
}

}  // namespace tolvik::cnc::execution
