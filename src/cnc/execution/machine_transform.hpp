#pragma once
// The leaf stage that turns world-space Ops into machine-space Ops.
#include "cnc/execution/specs.hpp"
#include "pipeline/stage.hpp"

namespace tolvik::cnc::execution {

class MachineTransformCompute final : public pipeline::Compute {
 public:
  explicit MachineTransformCompute(specs::MachineTransformSpec spec) : spec_(std::move(spec)) {}
  pipeline::StageOutcome run(pipeline::ComputeCtx& ctx) override;
  std::vector<std::string> source_keys() const override { return {spec_.source_key}; }
  std::optional<pipeline::CacheKey> cache_key(const std::string& node_key) const override { return pipeline::CacheKey{node_key}; }
  pipeline::StageOutcome restore_from_cache(const pipeline::Any& stored) override;
  std::optional<pipeline::CacheEntryValue> prepare_cache_entry(const pipeline::Any& output) override;
  std::string name() const override { return "machine_transform"; }

 private:
  specs::MachineTransformSpec spec_;
};

// The Ops of an assembler or aggregate output, with the aggregate's time
// estimate; null for any other output.
const ops::container::Ops* ops_of(const pipeline::Any* output, std::optional<double>* estimate = nullptr);

}  // namespace tolvik::cnc::execution
