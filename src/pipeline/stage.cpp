/*
 * Forwards a key query to whichever stage the variant holds, and wraps that stage in its matching
 * adapter, which only refers to it.
 */
#include "pipeline/stage.hpp"

namespace tolvik::pipeline {

std::vector<std::string> StageSpec::source_keys() const {
  return std::visit([](const auto& s) { return s->source_keys(); }, stage);
}

std::unique_ptr<StageCache> StageSpec::bridge() {
  if (auto* c = std::get_if<std::unique_ptr<Compute>>(&stage)) return std::make_unique<ComputeCache>(**c);
  return std::make_unique<AggregateCache>(*std::get<std::unique_ptr<Aggregate>>(stage));
}

}  // namespace tolvik::pipeline
