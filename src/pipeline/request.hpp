#pragma once
// One node of an intent tree as handed to the executor (moved, never copied).
#include <cstdint>
#include <memory>
#include <string>

#include "pipeline/callbacks.hpp"
#include "pipeline/stage.hpp"

namespace tolvik::pipeline {

struct NodeRequest {
  std::string key;
  std::uint64_t generation_id = 0;
  StageSpec stage;
  // Compared with the key's fingerprint for nodes that are not cacheable.
  std::uint64_t version_token = 0;
  std::unique_ptr<Callbacks> callbacks = std::make_unique<NoCallbacks>();
  bool cacheable = true;

  NodeRequest() = default;
  NodeRequest(NodeRequest&&) = default;
  NodeRequest& operator=(NodeRequest&&) = default;
  NodeRequest(const NodeRequest&) = delete;
  NodeRequest& operator=(const NodeRequest&) = delete;
};

}  // namespace tolvik::pipeline
