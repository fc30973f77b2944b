/*
 * Rewrites a copy of an upstream node's Ops for the machine. run() straightens curves if asked,
 * turns y into degrees on layers with a rotary mapping, applies the world matrix and the work
 * offsets, and last moves rotary values onto a replaced linear axis. The two mapping passes both
 * go through walk_layers and depend on this order, since the second reads the extra axis value
 * that the first stored. The result leaves as an AggregateOutput, whatever kind of output came in.
 */
#include "cnc/execution/machine_transform.hpp"

#include <cmath>
#include <numbers>
#include <unordered_map>

#include "cnc/execution/aggregate.hpp"
#include "ops/assembly/mod.hpp"
#include "ops/transform/affine.hpp"
#include "ops/transform/layer.hpp"
#include "ops/transform/linearize.hpp"

namespace tolvik::cnc::execution {

namespace {

using ops::Axis;
using ops::OpNode;
using specs::RotaryMappingSpec;

// Any name not listed, "A" among them, gives the A axis.
Axis rotary_axis_of(const std::string& name) {
  if (name == "X") return Axis::X();
  if (name == "Y") return Axis::Y();
  if (name == "Z") return Axis::Z();
  if (name == "B") return Axis::B();
  if (name == "C") return Axis::C();
  if (name == "U") return Axis::U();
  return Axis::A();
}

// Walks the commands keeping the current layer; calls f for every moving
// command inside a layer that has a mapping.
template <class F>
void walk_layers(std::vector<OpNode>& cmds, const std::unordered_map<std::string, const RotaryMappingSpec*>& by_layer,
                 F&& f) {
  // Null outside a layer and in a layer without a mapping, so commands there pass unchanged.
  const RotaryMappingSpec* current = nullptr;
  for (OpNode& c : cmds) {
    if (const auto* ls = std::get_if<ops::cmd::LayerStart>(&c.category)) {
      auto it = by_layer.find(ls->uid ? *ls->uid : std::string());
      current = it == by_layer.end() ? nullptr : it->second;
      continue;
    }
    if (std::holds_alternative<ops::cmd::LayerEnd>(c.category)) {
      current = nullptr;
      continue;
    }
    if (current && c.is_moving()) f(c, *current);
  }
}

void rotary_pass(ops::container::Ops& ops, const std::vector<RotaryMappingSpec>& mappings) {
  std::unordered_map<std::string, const RotaryMappingSpec*> by_layer;
  // Holds pointers into mappings, which must stay unchanged during the walk. If two mappings name
  // one layer, the later one wins.
  for (const auto& m : mappings) by_layer[m.layer_uid] = &m;
  walk_layers(ops.cmds_mut(), by_layer, [](OpNode& c, const RotaryMappingSpec& m) {
    // Length along the circumference to degrees. At a diameter of 10 the circumference is about
    // 31.416, so 15.708 gives 180, or 360 with a gear ratio of 2, negated when reversed. A
    // diameter of zero or less gives 0 instead of a division by zero.
    auto deg = [&](double v) {
      if (m.diameter <= 0.0) return 0.0;
      double d = v / (std::numbers::pi * m.diameter) * 360.0 * m.gear_ratio;
      return m.reverse ? -d : d;
    };
    const Axis axis = rotary_axis_of(m.rotary_axis);
    geo::Point3& end = *c.end();
    // The stored list is const and shared, so it is copied, changed and put back as a new one;
    // other holders keep the old values.
    ops::AxisValues extra = c.extra_axes ? *c.extra_axes : ops::AxisValues{};
    std::erase_if(extra, [&](const auto& e) { return e.first == axis; });
    // Must read end.y before it is overwritten below with the position on the cylinder.
    extra.emplace_back(axis, deg(end.y));
    c.extra_axes = std::make_shared<const ops::AxisValues>(std::move(extra));
    end.y = end.x * m.cylinder_dir.y + m.axis_position_3d.y;
    // The replaced coordinate only needs a neutral value here; axis_replacement_pass writes the
    // real one after the matrix and the offsets.
    if (m.replaced_axis) {
      if (*m.replaced_axis == "X") end.x = 0.0;
      else if (*m.replaced_axis == "Y") end.y = 0.0;
      else if (*m.replaced_axis == "Z") end.z = 0.0;
    }
    // deg is a plain scaling without an offset, so it serves for the arc's relative j as well as
    // for control points.
    if (auto* a = std::get_if<ops::cmd::ArcTo>(&c.category)) {
      if (a->arc) a->arc->j = deg(a->arc->j);
    } else if (auto* b = std::get_if<ops::cmd::BezierTo>(&c.category)) {
      if (b->controls) {
        b->controls->control1.y = deg(b->controls->control1.y);
        b->controls->control2.y = deg(b->controls->control2.y);
      }
    } else if (auto* q = std::get_if<ops::cmd::QuadraticBezierTo>(&c.category)) {
      q->control.y = deg(q->control.y);
    }
  });
  ops.invalidate_time_cache();
}

void axis_replacement_pass(ops::container::Ops& ops, const std::vector<RotaryMappingSpec>& mappings) {
  std::unordered_map<std::string, const RotaryMappingSpec*> by_layer;
  for (const auto& m : mappings)
    if (m.replaced_axis) by_layer[m.layer_uid] = &m;
  if (by_layer.empty()) return;
  walk_layers(ops.cmds_mut(), by_layer, [](OpNode& c, const RotaryMappingSpec& m) {
    const Axis axis = rotary_axis_of(m.rotary_axis);
    if (!c.extra_axes) return;
    const auto& list = *c.extra_axes;
    auto first = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == axis; });
    if (first == list.end()) return;
    // Degrees to length: 90 degrees at 40 mm per rotation gives 10, or -10 when reversed. Without
    // a positive mm_per_rotation the value passes through in degrees.
    auto convert = [&](double v) {
      if (!(m.mm_per_rotation > 0.0)) return v;
      double w = v * m.mm_per_rotation / 360.0;
      return m.reverse ? -w : w;
    };
    const double v = convert(first->second);
    const std::string& r = *m.replaced_axis;
    geo::Point3& end = *c.end();
    // A name other than "X" or "Z" is taken as Y.
    if (r == "X") end.x = v;
    else if (r == "Z") end.z = v;
    else end.y = v;
    // The value now lives in the linear coordinate, so it leaves the extra axes; an emptied list
    // becomes null.
    ops::AxisValues rest;
    for (const auto& e : list)
      if (!(e.first == axis)) rest.push_back(e);
    c.extra_axes = rest.empty() ? nullptr : std::make_shared<const ops::AxisValues>(std::move(rest));
    // Control points carry their rotary value in y, so it moves to the replaced axis and y is
    // cleared, unless y itself is the replaced axis.
    auto place = [&](geo::Point3& p) {
      const double w = convert(p.y);
      if (r == "X") {
        p.x = w;
        p.y = 0.0;
      } else if (r == "Z") {
        p.z = w;
        p.y = 0.0;
      } else {
        p.y = w;
      }
    };
    if (auto* a = std::get_if<ops::cmd::ArcTo>(&c.category)) {
      if (a->arc && m.mm_per_rotation > 0.0) a->arc->j = convert(a->arc->j);
    } else if (auto* b = std::get_if<ops::cmd::BezierTo>(&c.category)) {
      if (b->controls) {
        place(b->controls->control1);
        place(b->controls->control2);
      }
    } else if (auto* q = std::get_if<ops::cmd::QuadraticBezierTo>(&c.category)) {
      place(q->control);
    }
  });
  ops.invalidate_time_cache();
}

}  // namespace

// Writes the estimate only for an aggregate output; otherwise the caller's value stays untouched.
const ops::container::Ops* ops_of(const pipeline::Any* output, std::optional<double>* estimate) {
  if (const auto* a = pipeline::downcast<ops::assembly::AssemblyOutput>(output)) return &a->ops;
  if (const auto* g = pipeline::downcast<specs::AggregateOutput>(output)) {
    if (estimate) *estimate = g->time_estimate;
    return &g->ops;
  }
  return nullptr;
}

pipeline::StageOutcome MachineTransformCompute::run(pipeline::ComputeCtx& ctx) {
  auto it = ctx.results.find(spec_.source_key);
  if (it == ctx.results.end()) return pipeline::PipelineError::other("missing dependency: " + spec_.source_key);
  std::optional<double> estimate;
  const ops::container::Ops* upstream = ops_of(it->second.get(), &estimate);
  if (!upstream) return pipeline::PipelineError::other("cannot get Ops from dep: " + spec_.source_key);
  if (ctx.callbacks.is_cancelled()) return pipeline::PipelineError::cancelled();
  // The upstream result is const and stays in the context, so the passes below change a copy.
  ops::container::Ops out = *upstream;
  out.invalidate_time_cache();
  // Comes first, while the control points are still lengths; rotary_pass puts degrees into them.
  if (spec_.linearize_curves) ops::transform::linearize_curves(out);
  if (!spec_.rotary_mappings.empty()) rotary_pass(out, spec_.rotary_mappings);
  specs::RowMatrix m = spec_.world_to_machine;
  // Negating the whole z row, translation included, flips the finished z: a row 0, 0, 1, 5 takes z
  // 2 to 7, negated to -7.
  if (spec_.reverse_z)
    for (double& v : m[2]) v = -v;
  if (!specs::is_identity(m)) ops::transform::transform(out, specs::column_major(m));
  const geo::Point3 d = spec_.default_wcs_offset;
  if (!spec_.layer_wcs_offsets.empty()) {
    ops::transform::translate_layers(out, d, spec_.layer_wcs_offsets);
  } else if (d.x != 0.0 || d.y != 0.0 || d.z != 0.0) {
    // The offset is subtracted: with an x offset of 10, machine x 25 becomes 15.
    ops::transform::transform(out, ops::transform::translation_matrix(-d.x, -d.y, -d.z));
  }
  // Comes last, so that neither the matrix nor the offsets shift the replaced coordinate.
  axis_replacement_pass(out, spec_.rotary_mappings);
  return pipeline::box(specs::AggregateOutput{std::move(out), estimate});
}

pipeline::StageOutcome MachineTransformCompute::restore_from_cache(const pipeline::Any& stored) {
  return restore_aggregate_output(stored);
}

std::optional<pipeline::CacheEntryValue> MachineTransformCompute::prepare_cache_entry(const pipeline::Any& output) {
  return prepare_aggregate_output(output);
}

}  // namespace tolvik::cnc::execution
