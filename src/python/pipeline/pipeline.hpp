#pragma once
// tolvik.pipeline at the binding layer: the records a host describes nodes
// with, the completion record, the Python node callbacks and the execute hook
// through which the CNC layer runs the nodes.
#include <nanobind/nanobind.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/cache.hpp"
#include "pipeline/callbacks.hpp"
#include "pipeline/completed.hpp"

namespace tolvik::py::pipeline_py {

namespace nb = nanobind;
namespace core_pipeline = tolvik::pipeline;

struct PyNodeRequest {
  std::string key;
  std::uint64_t generation_id = 0;
  nb::object stage;
  std::uint64_t version_token = 0;
  nb::object on_progress, on_cancelled, on_chunk;  // None when absent
  bool cacheable = true;
};

struct PyStageSpec {};
struct PyStageCompute : PyStageSpec {
  nb::object part, params;
  std::string face_id;
};
struct PyStageAggregate : PyStageSpec {
  nb::object spec;
};

struct PyCompletedNode {
  std::string key;
  std::uint64_t generation_id = 0;
  nb::object output;  // None when absent
  std::optional<std::string> error;
  std::optional<core_pipeline::PipelineErrorKind> error_kind;
};

struct PyPipeline {
  core_pipeline::Pipeline handle;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// A node's pipeline callbacks forwarding to its Python callables. Called on
// worker threads without the interpreter lock; each Python call takes it for
// its own duration, and whatever the callable returns or raises is dropped.
class PyTaskCallbacks final : public core_pipeline::Callbacks {
 public:
  // Needs the interpreter lock; None handles mean absent.
  PyTaskCallbacks(CancelFlag flag, nb::handle on_progress, nb::handle on_cancelled, nb::handle on_chunk);
  ~PyTaskCallbacks() override;
  PyTaskCallbacks(const PyTaskCallbacks&) = delete;
  PyTaskCallbacks& operator=(const PyTaskCallbacks&) = delete;
  void report_progress(double fraction, std::string_view message) override;
  bool is_cancelled() override;
  void emit_chunk(core_pipeline::Output chunk) override;

 private:
  CancelFlag flag_;
  PyObject* on_progress_ = nullptr;
  PyObject* on_cancelled_ = nullptr;
  PyObject* on_chunk_ = nullptr;
};

// The process-wide hook: converts and runs the nodes (called with the
// interpreter lock held; releases it for the run). `on_batch_progress` is a
// null handle when the caller gave None, `pipeline` null when no Pipeline was
// given. Raises nb::python_error for the exception to raise.
using ExecuteHook = void (*)(std::vector<nb::object>& nodes, nb::handle on_completed, nb::handle on_batch_progress,
                             const core_pipeline::Pipeline* pipeline);
// Keeps the first hook for the life of the process.
void set_execute_hook(ExecuteHook hook);

// Created on first use with the core default budget; never torn down.
core_pipeline::Pipeline& default_pipeline();

// A new Python CompletedNode holding the record.
nb::object new_completed_node(PyCompletedNode record);

// RuntimeError "cache lock poisoned".
[[noreturn]] void raise_cache_lock_poisoned();

}  // namespace tolvik::py::pipeline_py
