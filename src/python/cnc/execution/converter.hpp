#pragma once
// Python node requests into core ones and core completions into Python ones,
// for the execute hook and the intents.
#include <nanobind/nanobind.h>

#include <memory>
#include <vector>

#include "pipeline/completed.hpp"
#include "pipeline/execute.hpp"
#include "pipeline/request.hpp"
#include "python/bind/interrupt.hpp"
#include "python/pipeline/pipeline.hpp"

namespace tolvik::py::cnc_execution {

namespace nb = nanobind;

// Converts every request, then moves the compute nodes' parts out of their
// Python objects (a part shared by several nodes is copied for the later
// ones). The first conversion error raises and no part has moved.
std::vector<tolvik::pipeline::NodeRequest> convert_node_requests(const std::vector<nb::object>& nodes,
                                                                 const pipeline_py::CancelFlag& flag);
tolvik::pipeline::NodeRequest convert_node_request(nb::handle request, const pipeline_py::CancelFlag& flag);
// Needs the interpreter lock.
nb::object completed_node_from_core(tolvik::pipeline::CompletedNode node);
// Called without the interpreter lock: takes it, hands the completion to the
// Python callable and drops what it returns and the ordinary Exception it
// raises; any other error goes to `interrupt`, which stops the run.
void deliver_completion(nb::handle on_completed, tolvik::pipeline::CompletedNode node, Interrupt& interrupt);
// The run's batch-progress callback calling a Python callable (fraction,
// message) the same way; empty for a null or None handle.
tolvik::pipeline::BatchProgressFn batch_progress_of(nb::handle on_batch_progress,
                                                    std::shared_ptr<Interrupt> interrupt);
// The wait poll of a run: Ctrl-C and the callbacks' errors stop it.
tolvik::pipeline::WaitPollFn wait_poll_of(std::shared_ptr<Interrupt> interrupt);

}  // namespace tolvik::py::cnc_execution
