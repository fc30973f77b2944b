#pragma once
// The interior stage that joins the toolpaths of many upstream nodes into one
// machine job.
#include "cnc/execution/specs.hpp"
#include "pipeline/stage.hpp"

namespace tolvik::cnc::execution {

// M·(x, y, z, 1) of a row-major matrix; unchanged under the identity.
geo::Point3 world_pos(geo::Point3 p, const specs::RowMatrix& m);

class OpsAggregate final : public pipeline::Aggregate {
 public:
  explicit OpsAggregate(specs::AggregateSpec spec) : spec_(std::move(spec)) {}
  pipeline::StageOutcome run(pipeline::Callbacks& callbacks, const pipeline::Results& results) override;
  std::vector<std::string> source_keys() const override;
  std::optional<pipeline::CacheKey> cache_key(const std::string& node_key) const override { return pipeline::CacheKey{node_key}; }
  pipeline::StageOutcome restore_from_cache(const pipeline::Any& stored) override;
  std::optional<pipeline::CacheEntryValue> prepare_cache_entry(const pipeline::Any& output) override;
  std::string name() const override { return "aggregate"; }
  // The inputs' keys with `prefix` before each.
  void prefix_sources(const std::string& prefix) {
    for (auto& g : spec_.groups)
      for (auto& in : g.inputs) in.source_key.insert(0, prefix);
  }

 private:
  specs::AggregateSpec spec_;
};

// The cache handling shared by every stage whose output is an AggregateOutput.
pipeline::StageOutcome restore_aggregate_output(const pipeline::Any& stored);
std::optional<pipeline::CacheEntryValue> prepare_aggregate_output(const pipeline::Any& output);

}  // namespace tolvik::cnc::execution
