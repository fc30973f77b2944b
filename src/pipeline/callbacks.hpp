#pragma once
// The per-node progress, cancellation and chunk interface a stage receives.
// Every method may be called from any thread, also concurrently.
#include <string_view>

#include "pipeline/output.hpp"

namespace tolvik::pipeline {

class Callbacks {
 public:
  virtual ~Callbacks() = default;
  // Not clamped: the stage's own fraction of its run.
  virtual void report_progress(double fraction, std::string_view message) = 0;
  virtual bool is_cancelled() = 0;
  // The receiver owns the chunk and recognises it by a checked downcast.
  virtual void emit_chunk(Output chunk) = 0;
};

class NoCallbacks final : public Callbacks {
 public:
  void report_progress(double, std::string_view) override {}
  bool is_cancelled() override { return false; }
  void emit_chunk(Output) override {}
};

}  // namespace tolvik::pipeline
