/*
 * Declares two compute stages that name the nodes they depend on through source_keys() and do
 * their work in run(). They differ in caching: the encoder stage hands out neither a key nor an
 * entry, while the fold stage offers its node key and turns its output into an entry and back. The
 * encoder is held as a shared pointer to const, so several stages can use one.
 */
#pragma once
// The leaf stages that encode an upstream node's Ops and fold the material
// effects of upstream nodes into a material state.
#include <memory>

#include "ops/convert/encoder.hpp"
#include "ops/material/fold_inputs.hpp"
#include "pipeline/stage.hpp"

namespace tolvik::cnc::execution {

// Never cached: it has no cache key.
class EncoderCompute final : public pipeline::Compute {
 public:
  EncoderCompute(std::string source_key, std::shared_ptr<const ops::convert::Encoder> encoder)
      : source_key_(std::move(source_key)), encoder_(std::move(encoder)) {}
  pipeline::StageOutcome run(pipeline::ComputeCtx& ctx) override;
  std::vector<std::string> source_keys() const override { return {source_key_}; }
  std::optional<pipeline::CacheKey> cache_key(const std::string&) const override { return std::nullopt; }
  // No entry is prepared for this stage, so a restore has nothing to work from and returns an
  // error.
  pipeline::StageOutcome restore_from_cache(const pipeline::Any&) override {
    return pipeline::PipelineError::other("not cached");
  }
  std::optional<pipeline::CacheEntryValue> prepare_cache_entry(const pipeline::Any&) override { return std::nullopt; }
  std::string name() const override { return encoder_->name(); }

 private:
  std::string source_key_;
  std::shared_ptr<const ops::convert::Encoder> encoder_;
};

class MaterialFoldCompute final : public pipeline::Compute {
 public:
  explicit MaterialFoldCompute(ops::material::spec::MaterialFoldSpec spec);
  pipeline::StageOutcome run(pipeline::ComputeCtx& ctx) override;
  std::vector<std::string> source_keys() const override { return source_keys_; }
  // The spec's content is not part of the key: two specs under one node key meet in the same
  // entry.
  std::optional<pipeline::CacheKey> cache_key(const std::string& node_key) const override { return pipeline::CacheKey{node_key}; }
  pipeline::StageOutcome restore_from_cache(const pipeline::Any& stored) override;
  std::optional<pipeline::CacheEntryValue> prepare_cache_entry(const pipeline::Any& output) override;
  std::string name() const override { return "material_fold"; }

 private:
  ops::material::spec::MaterialFoldSpec spec_;
  std::vector<std::string> source_keys_;
};

}  // namespace tolvik::cnc::execution
