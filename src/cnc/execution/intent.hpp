#pragma once
// The executable form of a plan: one compute node per step, run in plan
// order, and an aggregate that links them; plus the key graph walks that keep
// a result cache in step with a changed plan.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cnc/plan/plan.hpp"
#include "ops/part/part.hpp"
#include "pipeline/cache.hpp"
#include "pipeline/request.hpp"

namespace tolvik::cnc::execution::intent {

using Flag = std::shared_ptr<std::atomic<bool>>;
using Tokens = std::unordered_map<std::string, std::uint64_t>;
using Dependents = std::unordered_map<std::string, std::vector<std::string>>;

// Cancellation follows the shared flag; progress and chunks are dropped.
class FlagCallbacks final : public pipeline::Callbacks {
 public:
  explicit FlagCallbacks(Flag flag) : flag_(std::move(flag)) {}
  void report_progress(double, std::string_view) override {}
  bool is_cancelled() override { return flag_->load(); }
  void emit_chunk(pipeline::Output) override {}

 private:
  Flag flag_;
};

// A fingerprint of what a step's toolpath depends on: its spec's parameters,
// its region, its face id, that face's geometry and what was cleared on it
// before the plan.
std::uint64_t step_token(const plan::PlanStep& step, const ops::part::part::Part& part);

// One text per step that would work outside its face as the part has it now,
// its entry point or its region in an island or beyond the outline: the sign
// of a plan made for another part, which would cut into the material.
std::vector<std::string> steps_outside_their_faces(const plan::Plan& plan, const ops::part::part::Part& part);

// Step nodes "step:i:kind" (each with its own copy of the part's size and of
// the step's face, sourcing the previous step) and, when there is a step, the aggregate "aggregate:gen".
std::vector<pipeline::NodeRequest> create_intent(const plan::Plan& plan, const ops::part::part::Part& part,
                                                 std::uint64_t generation_id, const Flag& flag);

// How a run's error names a node: a step by its index, its kind and where it
// works (the bounds of its region, or its whole face); another node by its key.
std::string describe_node(const pipeline::NodeRequest& node);
// The error of a run that produced no result because the node described failed with `cause`.
std::string node_failure(const std::string& description, const std::string& cause);

// The key of the first node whose stage names its sources in a form that
// prefix_keys cannot rewrite (the stages of create_intent it can), if any.
std::optional<std::string> unprefixable_node(const std::vector<pipeline::NodeRequest>& nodes);
// Puts `prefix` before every node key and every source key the nodes name, so
// that the nodes of several intents run in one execution without their keys
// meeting. Sources of a node that unprefixable_node names stay as they were.
void prefix_keys(std::vector<pipeline::NodeRequest>& nodes, const std::string& prefix);

Tokens extract_tokens(const std::vector<pipeline::NodeRequest>& nodes);
Dependents build_dependents(const std::vector<pipeline::NodeRequest>& nodes);
// The seeds and all their transitive dependents.
std::unordered_set<std::string> propagate(const std::vector<std::string>& seeds, const Dependents& dependents);
// Removes the entries and bumps the epochs; nothing when the cache lock is poisoned.
void evict_keys(const pipeline::Pipeline& pipeline, const std::unordered_set<std::string>& keys);

}  // namespace tolvik::cnc::execution::intent
