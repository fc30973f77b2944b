#pragma once
// The node's pipeline callbacks as the ops-layer callbacks that assemblers,
// transforms and encoders take, and a progress remap into a sub-range.
#include "ops/callbacks.hpp"
#include "pipeline/callbacks.hpp"

namespace tolvik::cnc::execution {

class OpsCallbacksAdapter final : public ops::Callbacks {
 public:
  explicit OpsCallbacksAdapter(pipeline::Callbacks& inner) : inner_(inner) {}
  void report_progress(double fraction, std::string_view message) override { inner_.report_progress(fraction, message); }
  bool is_cancelled() override { return inner_.is_cancelled(); }
  // Boxed and passed on as an opaque value.
  void emit_chunk(ops::ChunkPayload payload) override { inner_.emit_chunk(pipeline::box(std::move(payload))); }

 private:
  pipeline::Callbacks& inner_;
};

class ScaledCallbacks final : public ops::Callbacks {
 public:
  ScaledCallbacks(ops::Callbacks& inner, double offset, double scale) : inner_(inner), offset_(offset), scale_(scale) {}
  void report_progress(double f, std::string_view message) override {
    inner_.report_progress(offset_ + scale_ * f, message);
  }
  bool is_cancelled() override { return inner_.is_cancelled(); }
  void emit_chunk(ops::ChunkPayload payload) override { inner_.emit_chunk(std::move(payload)); }

 private:
  ops::Callbacks& inner_;
  double offset_;
  double scale_;
};

}  // namespace tolvik::cnc::execution
