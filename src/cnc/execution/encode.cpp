/*
 * Holds two stages that take their inputs by key from the pipeline's results: one hands a toolpath
 * to an encoder, the other folds the material effects of upstream outputs into a single material
 * state. They treat absent inputs differently: the encoder stage stops with an error, while the
 * fold goes on with what its spec already holds. Failures are returned as pipeline errors, and the
 * fold also copies its state into and out of the cache.
 */
#include "cnc/execution/encode.hpp"

#include "cnc/execution/callbacks.hpp"
#include "cnc/execution/machine_transform.hpp"
#include "ops/assembly/mod.hpp"
#include "ops/material/fold.hpp"
#include "ops/material/state.hpp"

namespace tolvik::cnc::execution {

using ops::material::state::MaterialState;

pipeline::StageOutcome EncoderCompute::run(pipeline::ComputeCtx& ctx) {
  auto it = ctx.results.find(source_key_);
  if (it == ctx.results.end()) return pipeline::PipelineError::other("missing dependency: " + source_key_);
  const ops::container::Ops* ops = ops_of(it->second.get());
  // Reached when the source exists but ops_of finds no Ops in it, which is reported apart from a
  // missing source.
  if (!ops) return pipeline::PipelineError::other("cannot get Ops from dep: " + source_key_);
  if (ctx.callbacks.is_cancelled()) return pipeline::PipelineError::cancelled();
  OpsCallbacksAdapter adapter(ctx.callbacks);
  ops::convert::EncodeOutcome out = encoder_->encode(*ops, adapter);
  // An empty output marks failure, and the encoder's own text becomes the pipeline error.
  if (!out.output) return pipeline::PipelineError::other(std::move(out.error));
  return pipeline::box(std::move(*out.output));
}

// Copies the keys in entry order and keeps repeats, unlike OpsAggregate::source_keys, which drops
// them.
MaterialFoldCompute::MaterialFoldCompute(ops::material::spec::MaterialFoldSpec spec) : spec_(std::move(spec)) {
  source_keys_.reserve(spec_.entries.size());
  for (const auto& e : spec_.entries) source_keys_.push_back(e.source_key);
}

pipeline::StageOutcome MaterialFoldCompute::run(pipeline::ComputeCtx& ctx) {
  if (ctx.callbacks.is_cancelled()) return pipeline::PipelineError::cancelled();
  if (!spec_.entries.empty() && !ctx.results.empty()) {
    for (auto& entry : spec_.entries) {
      auto it = ctx.results.find(entry.source_key);
      if (it == ctx.results.end()) continue;
      const auto* a = pipeline::downcast<ops::assembly::AssemblyOutput>(it->second.get());
      // Writes into the stage's own spec. An entry whose source is missing, of another type or
      // without effects keeps the effects it had. The effects are copied, so the upstream output
      // stays whole for its other readers.
      if (a && a->material_effects) entry.effects = *a->material_effects;
    }
  }
  auto folded = ops::material::fold::fold_effects(spec_);
  if (auto* e = std::get_if<std::string>(&folded)) return pipeline::PipelineError::other("invalid fold spec: " + *e);
  ctx.callbacks.report_progress(1.0, "fold: done");
  return pipeline::box(std::move(std::get<MaterialState>(folded)));
}

pipeline::StageOutcome MaterialFoldCompute::restore_from_cache(const pipeline::Any& stored) {
  const auto* s = pipeline::downcast<MaterialState>(&stored);
  if (!s) return pipeline::PipelineError::other("cache type mismatch: expected MaterialState");
  // Hands out a copy, so the stored state stays in the cache for later hits.
  return pipeline::box(MaterialState(*s));
}

std::optional<pipeline::CacheEntryValue> MaterialFoldCompute::prepare_cache_entry(const pipeline::Any& output) {
  const auto* s = pipeline::downcast<MaterialState>(&output);
  if (!s) return std::nullopt;
  // A flat 288 bytes plus 16 per vertex and the raw payloads: a lone polygon of 100 vertices
  // counts 288 + 1600 = 1888.
  std::uint64_t size = 288;
  for (const auto& poly : s->void_polygons) size += 16 * poly.size();
  if (s->depth_field) size += s->depth_field->payload.size();
  if (s->surface_map) size += s->surface_map->payload.size();
  return pipeline::CacheEntryValue{pipeline::box(MaterialState(*s)), size};
}

}  // namespace tolvik::cnc::execution
