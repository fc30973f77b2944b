// The bridge between the generic pipeline and the CNC stages: the execute
// hook, the conversion of Python node requests into core ones and of core
// completions into Python ones.
#include <nanobind/stl/string.h>

#include <cmath>
#include <memory>
#include <unordered_map>

#include "cnc/execution/aggregate.hpp"
#include "cnc/execution/compute.hpp"
#include "cnc/execution/encode.hpp"
#include "cnc/execution/machine_transform.hpp"
#include "ops/material/state.hpp"
#include "pipeline/execute.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/cnc/execution/converter.hpp"
#include "python/cnc/execution/specs.hpp"
#include "python/errors/errors.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/convert/gcode_classes.hpp"
#include "python/ops/material/material.hpp"
#include "python/ops/part/part_bind.hpp"
#include "python/ops/transform/transform.hpp"
#include "python/pipeline/pipeline.hpp"

namespace tolvik::py::cnc_execution {

namespace {

namespace core_pipeline = tolvik::pipeline;
namespace core_execution = tolvik::cnc::execution;
using cnc_specs::PyAggregateSpec;
using cnc_specs::PyComputePayload;
using cnc_specs::PyEncodeSpec;
using cnc_specs::PyMachineTransformSpec;
using pipeline_py::PyNodeRequest;
using pipeline_py::PyStageAggregate;
using pipeline_py::PyStageCompute;

[[noreturn]] void type_error(const char* msg) {
  PyErr_SetString(PyExc_TypeError, msg);
  throw nb::python_error();
}

// The class is looked up by import at each call. A failed import or a raising instance check
// throws the Python error and is not taken as a no.
bool is_instance_of(nb::handle obj, const char* module, const char* cls) {
  nb::object type = nb::module_::import_(module).attr(cls);
  int ok = PyObject_IsInstance(obj.ptr(), type.ptr());
  if (ok < 0) throw nb::python_error();
  return ok == 1;
}

// NaN compares false with 0.0, so it gives the fallback just as zero and negative values do.
double positive_or(double v, double fallback) { return v > 0.0 ? v : fallback; }

// Builds the stage of a compute node except for its part, which is checked here but left in its
// Python object. The caller fills stage->part later, once the other nodes of the batch have
// converted too. Each type check comes before the cast or attribute read that relies on it.
std::unique_ptr<core_execution::AssemblerCompute> compute_stage(const PyStageCompute& s) {
  if (!ops_part::is_part(s.part)) type_error("part is not a Part");
  if (!nb::isinstance<PyComputePayload>(s.params)) type_error("params is not a ComputePayload");
  const auto& p = ready_cast<const PyComputePayload>(s.params);
  if (!is_instance_of(p.assembler, "tolvik.ops.assembly", "Assembler")) type_error("assembler is not an Assembler");
  auto stage = std::make_unique<core_execution::AssemblerCompute>();
  stage->assembler = std::shared_ptr<const ops::assembly::Assembler>(into_core(nb::getattr(p.assembler, "spec")));
  for (const nb::object& t : p.transformers) stage->transformers.push_back(transform::extract_transformer(t));
  stage->face_id = s.face_id;
  stage->state_source_keys = p.state_source_keys;
  stage->state.power = p.power;
  // A cut speed of zero or less leaves the feed rate as the new state has it; the optional modes
  // below are likewise set only when given.
  if (p.cut_speed > 0) stage->state.feed_rate = p.cut_speed;
  stage->state.active_head_uid = p.head_uid;
  if (p.air_assist) stage->state.air_assist = static_cast<ops::AirAssistMode>(*p.air_assist);
  if (p.power_mode) stage->state.power_mode = static_cast<ops::PowerMode>(*p.power_mode);
  stage->wavelength_nm = positive_or(p.wavelength_nm, 455.0);
  stage->max_power_watts = positive_or(p.max_power_watts, 1.0);
  // The two axes fall back separately: (0, 0.2) becomes {0.1, 0.2}.
  stage->spot_size_mm = {positive_or(p.spot_size_mm.first, 0.1), positive_or(p.spot_size_mm.second, 0.1)};
  stage->scan_speed_mm_per_s = positive_or(p.scan_speed_mm_per_s, 100.0);
  stage->profile = p.profile;
  return stage;
}

// One converted request; a compute node's part is taken only once every
// node has converted.
struct Converted {
  core_pipeline::NodeRequest request;
  // Points into the stage that request owns, and is null for the other stage kinds. The part below
  // is a borrowed handle, so the Python request must outlive this record.
  core_execution::AssemblerCompute* compute = nullptr;
  nb::handle part;
};

// Picks the core stage by the Python type of req.stage, then copies over the fields that all kinds
// share. Nothing is taken out of the Python request, so a type error in a later node leaves the
// parts of the earlier ones in place.
Converted convert_without_part(nb::handle r, const pipeline_py::CancelFlag& flag) {
  const auto& req = ready_cast<const PyNodeRequest>(r);
  nb::handle s = req.stage;
  Converted out;
  if (nb::isinstance<PyStageCompute>(s)) {
    const auto& c = ready_cast<const PyStageCompute>(s);
    auto stage = compute_stage(c);
    // The raw pointer is taken before the stage moves into the request. The move passes on
    // ownership but not the object's address, so the part can still be filled in through it.
    out.compute = stage.get();
    out.part = c.part;
    out.request.stage = core_pipeline::StageSpec::compute(std::move(stage));
  } else if (nb::isinstance<PyStageAggregate>(s)) {
    nb::handle spec = ready_cast<const PyStageAggregate>(s).spec;
    if (!nb::isinstance<PyAggregateSpec>(spec)) type_error("spec is not an AggregateSpec");
    out.request.stage =
        core_pipeline::StageSpec::aggregate(std::make_unique<core_execution::OpsAggregate>(ready_cast<const PyAggregateSpec>(spec).to_core()));
  } else if (nb::isinstance<PyEncodeSpec>(s)) {
    const auto& e = ready_cast<const PyEncodeSpec>(s);
    out.request.stage =
        core_pipeline::StageSpec::compute(std::make_unique<core_execution::EncoderCompute>(e.source_key, convert::encoder_into_core(e.encoder)));
  } else if (nb::isinstance<PyMachineTransformSpec>(s)) {
    out.request.stage = core_pipeline::StageSpec::compute(
        std::make_unique<core_execution::MachineTransformCompute>(ready_cast<const PyMachineTransformSpec>(s).to_core()));
  } else if (nb::isinstance<material::PyMaterialFoldSpec>(s)) {
    out.request.stage = core_pipeline::StageSpec::compute(
        std::make_unique<core_execution::MaterialFoldCompute>(ready_cast<const material::PyMaterialFoldSpec>(s).to_core()));
  } else {
    type_error("stage is not a StageSpec, EncodeSpec, MachineTransformSpec, or MaterialFoldSpec");
  }
  out.request.key = req.key;
  out.request.generation_id = req.generation_id;
  out.request.version_token = req.version_token;
  out.request.cacheable = req.cacheable;
  // Each node has its own Python callbacks, but all nodes converted with the same flag share one
  // cancel flag.
  out.request.callbacks =
      std::make_unique<pipeline_py::PyTaskCallbacks>(flag, req.on_progress, req.on_cancelled, req.on_chunk);
  return out;
}

// Tries the known output types in turn. Assembly outputs and material states are copied, since the
// core's output is shared and const; the aggregate wrapper is made from the shared pointer itself.
// A type that matches none of them becomes None.
nb::object output_to_py(const core_pipeline::SharedOutput& out) {
  const core_pipeline::Any* a = out.get();
  if (const auto* x = core_pipeline::downcast<ops::assembly::AssemblyOutput>(a)) return nb::cast(ops::assembly::AssemblyOutput(*x));
  if (core_pipeline::downcast<core_execution::specs::AggregateOutput>(a)) return cnc_specs::PyAggregateOutput::from_arc(out);
  if (const auto* x = core_pipeline::downcast<ops::convert::EncodeOutput>(a))
    return convert::wrap_output(std::shared_ptr<const ops::convert::EncodeOutput>(out, x));
  if (const auto* x = core_pipeline::downcast<ops::material::state::MaterialState>(a))
    return nb::cast(ops::material::state::MaterialState(*x));
  return nb::none();
}

// Runs a batch from start to end: converts the nodes with the interpreter lock held, runs the
// stages without it, then reports errors with it held again. The two callbacks are captured as
// borrowed handles, so the caller's arguments must stay alive until the run returns.
void execute_hook(std::vector<nb::object>& nodes, nb::handle on_completed, nb::handle on_batch_progress,
                  const core_pipeline::Pipeline* pipeline) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::vector<core_pipeline::NodeRequest> requests = convert_node_requests(nodes, flag);
  auto interrupt = std::make_shared<Interrupt>();
  // Declared after the flag and the interrupt, so it is destroyed before them and the raw flag
  // pointer it was given stays valid throughout.
  InterruptScope scope(flag.get(), interrupt);
  core_pipeline::CompletionFn completion = [on_completed, interrupt](core_pipeline::CompletedNode n) {
    deliver_completion(on_completed, std::move(n), *interrupt);
  };
  core_pipeline::BatchProgressFn progress = batch_progress_of(on_batch_progress, interrupt);
  core_pipeline::ExecuteOutcome outcome;
  {
    // The completion and progress callbacks take the lock themselves. If this thread kept it while
    // waiting, a callback on a worker thread could never get it.
    nb::gil_scoped_release release;
    core_pipeline::Pipeline run = pipeline ? *pipeline : core_pipeline::Pipeline(core_pipeline::kDefaultBudgetBytes);
    outcome = core_pipeline::execute_stages(run, std::move(requests), std::move(completion), std::move(progress),
                                wait_poll_of(interrupt));
  }
  // Comes before the outcome test so that an exception kept from a callback reaches the caller
  // itself, and not as a general "pipeline was cancelled". The lock is held again here, as raising
  // needs it.
  interrupt->rethrow_if_raised();
  if (outcome == core_pipeline::ExecuteOutcome::Cancelled) {
    PyErr_SetString(pipeline_cancelled_class().ptr(), "pipeline was cancelled");
    throw nb::python_error();
  }
}

}  // namespace

// Works in two passes: the first converts and checks the nodes, the second fills in the parts of
// the compute stages. Results keep the order of the input.
std::vector<core_pipeline::NodeRequest> convert_node_requests(const std::vector<nb::object>& nodes,
                                                  const pipeline_py::CancelFlag& flag) {
  std::vector<Converted> converted;
  converted.reserve(nodes.size());
  // Every node is checked before any part leaves its Python object.
  for (const nb::object& n : nodes) converted.push_back(convert_without_part(n, flag));
  // Keyed by the identity of the Python part object, so two equal but separate parts each count as
  // a first use.
  std::unordered_map<PyObject*, const core_execution::AssemblerCompute*> first_owner;
  for (Converted& c : converted) {
    if (!c.compute) continue;
    // With nodes A and B on one part, A is fresh and takes it. B finds A's stage in the map and
    // copies the part from there, as the Python object has already given it up. A's stage is
    // filled by then because the loop runs in order.
    auto [it, fresh] = first_owner.try_emplace(c.part.ptr(), c.compute);
    // A part shared by several nodes: the later ones work on copies.
    c.compute->part = fresh ? ops_part::take_part(c.part) : ops::part::part::Part(it->second->part);
  }
  std::vector<core_pipeline::NodeRequest> out;
  out.reserve(converted.size());
  for (Converted& c : converted) out.push_back(std::move(c.request));
  return out;
}

// The form for a single request. With no other node to share the part there is no owner to look
// up, and it is taken directly after the checks.
core_pipeline::NodeRequest convert_node_request(nb::handle request, const pipeline_py::CancelFlag& flag) {
  Converted c = convert_without_part(request, flag);
  if (c.compute) c.compute->part = ops_part::take_part(c.part);
  return std::move(c.request);
}

// Called from the pipeline without the interpreter lock, so it takes the lock first. A Python
// error, from building the record or from the callback, is stored in the interrupt and not thrown
// into the pipeline; execute_hook raises it after the run.
void deliver_completion(nb::handle on_completed, core_pipeline::CompletedNode n, Interrupt& interrupt) {
  nb::gil_scoped_acquire gil;
  try {
    nb::object c = completed_node_from_core(std::move(n));
    PyObject* r = PyObject_CallFunctionObjArgs(on_completed.ptr(), c.ptr(), nullptr);
    Py_XDECREF(r);
    if (!r) interrupt.absorb_pending();
  } catch (nb::python_error& e) {
    interrupt.absorb(e);
  }
}

// A missing or None callback gives an empty function. Otherwise the returned function holds only a
// borrowed handle to the callback, which must outlive it, and a share of the interrupt.
core_pipeline::BatchProgressFn batch_progress_of(nb::handle on_batch_progress, std::shared_ptr<Interrupt> interrupt) {
  if (!on_batch_progress.is_valid() || on_batch_progress.is_none()) return {};
  return [on_batch_progress, interrupt](double fraction, const std::string& message) {
    nb::gil_scoped_acquire gil;
    // The format makes two arguments, a float and a str. The explicit length passes the message
    // whole even if it contains a zero byte.
    PyObject* r = PyObject_CallFunction(on_batch_progress.ptr(), "ds#", fraction, message.data(),
                                        static_cast<Py_ssize_t>(message.size()));
    Py_XDECREF(r);
    if (!r) interrupt->absorb_pending();
  };
}

core_pipeline::WaitPollFn wait_poll_of(std::shared_ptr<Interrupt> interrupt) {
  return [interrupt] { return poll_interrupt(*interrupt); };
}

// Builds the Python record of a finished node. The error and the output are handled separately, so
// a record can carry both. It creates Python objects, so the interpreter lock must be held.
nb::object completed_node_from_core(core_pipeline::CompletedNode n) {
  pipeline_py::PyCompletedNode rec;
  if (n.error) rec.error_kind = n.error->kind;
  if (n.output) {
    try {
      rec.output = output_to_py(n.output);
    } catch (nb::python_error&) {
      // A failed conversion leaves a null object and drops the Python error, so the completion is
      // still delivered with its key and generation. An output of unknown type differs: it gives
      // None.
      rec.output = nb::object();
    }
  }
  if (n.error) rec.error = n.error->text();
  rec.key = std::move(n.key);
  rec.generation_id = n.generation_id;
  return pipeline_py::new_completed_node(std::move(rec));
}

}  // namespace tolvik::py::cnc_execution

namespace tolvik::py {

// Builds the cnc module tree from the inside out, attaching intent to execution, execution to cnc
// and cnc to top. The modules entered in sys.modules go in under their full dotted paths.
void register_cnc(Module& top) {
  Module cnc = new_module("cnc",
                          "CNC domain layer: operation orchestration.\n\n"
                          "Sequences machining operations (entry, clearing, finish), resolves\n"
                          "tool-aware State via StateStrategy, and drives the geo/ops primitives.\n");
  Module execution = new_module("execution", "CNC execution orchestration.");
  Module intent = new_module("intent");
  fill_cnc_execution_intent(intent);
  add_submodule(execution, intent);
  cnc_specs::register_specs(execution);
  add_submodule(cnc, execution);
  enter_sys_modules("tolvik.cnc.execution", execution);
  // Hands execute_hook to the pipeline bindings, the link through which they reach the node
  // conversion above.
  pipeline_py::set_execute_hook(&cnc_execution::execute_hook);
  Module plan = new_module("plan");
  fill_cnc_plan(plan);
  add_submodule(cnc, plan);
  register_cnc_tool(cnc);
  add_submodule(top, cnc);
  enter_sys_modules("tolvik.cnc", cnc);
}

}  // namespace tolvik::py
