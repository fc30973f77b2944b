// tolvik.cnc.execution.intent: plans and raw node lists as executable
// intents, their runs, and the cache invalidation that follows plan edits.
#include <nanobind/stl/string.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cnc/execution/intent.hpp"
#include "cnc/execution/specs.hpp"
#include "lib/quoted.hpp"
#include "ops/assembly/mod.hpp"
#include "pipeline/execute.hpp"
#include "pipeline/lock.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/named.hpp"
#include "python/cnc/execution/converter.hpp"
#include "python/cnc/plan/plan.hpp"
#include "python/errors/errors.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/part/part_bind.hpp"
#include "python/pipeline/pipeline.hpp"

namespace tolvik::py::cnc_execution {

namespace {

namespace core_pipeline = tolvik::pipeline;
namespace core_intent = tolvik::cnc::execution::intent;
using pipeline_py::PyNodeRequest;
using pipeline_py::PyPipeline;

constexpr const char* MOD = "tolvik.cnc.execution.intent";

using Nodes = core_pipeline::PoisonLock<std::vector<core_pipeline::NodeRequest>>;

// Each field sits behind its own lock; the object shares them with the calls
// that run without the interpreter lock.
struct PyIntent {
  std::shared_ptr<Nodes> nodes = std::make_shared<Nodes>();
  std::shared_ptr<core_pipeline::PoisonLock<core_intent::Tokens>> last_tokens = std::make_shared<core_pipeline::PoisonLock<core_intent::Tokens>>();
  std::shared_ptr<core_pipeline::PoisonLock<core_intent::Flag>> cancel_flag = std::make_shared<core_pipeline::PoisonLock<core_intent::Flag>>();
};

nb::object new_intent(std::vector<core_pipeline::NodeRequest> nodes, core_intent::Flag flag) {
  PyIntent i;
  *i.last_tokens->lock_or_panic() = core_intent::extract_tokens(nodes);
  *i.nodes->lock_or_panic() = std::move(nodes);
  *i.cancel_flag->lock_or_panic() = std::move(flag);
  return nb::cast(std::move(i), nb::rv_policy::move);
}

core_intent::Flag new_flag() { return std::make_shared<std::atomic<bool>>(false); }

std::vector<core_pipeline::NodeRequest> take_nodes(Nodes& nodes) {
  auto g = nodes.lock_or_panic();
  std::vector<core_pipeline::NodeRequest> out = std::move(*g);
  g->clear();
  return out;
}

core_pipeline::Pipeline pipeline_or_default(nb::handle pipeline) {
  if (pipeline.is_none()) return pipeline_py::default_pipeline();
  return bound_arg<PyPipeline>("pipeline", pipeline, "Pipeline").handle;
}

void update(PyIntent& self, nb::handle new_intent, nb::handle pipeline) {
  PyIntent& other = bound_arg<PyIntent>("new_intent", new_intent, "Intent");
  const core_pipeline::Pipeline pipe = pipeline_or_default(pipeline);
  // Updating an intent with itself keeps its nodes, tokens and flag.
  if (other.nodes == self.nodes) return;
  std::vector<core_pipeline::NodeRequest> taken = take_nodes(*other.nodes);
  core_intent::Tokens tokens = core_intent::extract_tokens(taken);
  const core_intent::Dependents deps = core_intent::build_dependents(taken);
  std::vector<std::string> changed, removed;
  {
    auto old = self.last_tokens->lock_or_panic();
    for (const auto& [key, token] : *old) {
      const auto it = tokens.find(key);
      if (it == tokens.end()) removed.push_back(key);
      else if (it->second != token) changed.push_back(key);
    }
  }
  core_intent::evict_keys(pipe, core_intent::propagate(changed, deps));
  core_intent::evict_keys(pipe, core_intent::propagate(removed, deps));
  {
    auto theirs = other.cancel_flag->lock_or_panic();
    auto mine = self.cancel_flag->lock_or_panic();
    *mine = *theirs;
  }
  *self.last_tokens->lock_or_panic() = std::move(tokens);
  *self.nodes->lock_or_panic() = std::move(taken);
}

void invalidate(PyIntent& self, nb::handle keys, nb::handle pipeline) {
  const auto list = arg(
      "keys", [](nb::handle h) { return sequence_of<std::string>(h, to_text); }, keys);
  const core_pipeline::Pipeline pipe = pipeline_or_default(pipeline);
  core_intent::Dependents deps;
  {
    auto nodes = self.nodes->lock_or_panic();
    deps = core_intent::build_dependents(*nodes);
  }
  core_intent::evict_keys(pipe, core_intent::propagate(list, deps));
}

using Failure = std::pair<std::string, std::string>;      // node key, cause
// Ends the prefix "{i}" + kPrefixEnd that run_intents gives the keys of its
// i-th intent: a character that no message and no key of a plan holds.
constexpr char kPrefixEnd = '\x1f';
using StepWarning = std::pair<std::string, std::string>;  // node key, detail

// What the nodes of one intent leave in a run: the aggregate's Ops, the first
// node's own failure and the warnings of the steps' assemblies. Filled by the
// completions, on the pool's workers, and read once the run is over.
struct RunRecord {
  std::unordered_map<std::string, std::string> described;  // by the key the node ran under
  std::size_t prefix = 0;                                  // length of the prefix of those keys
  core_pipeline::PoisonLock<std::optional<ops::container::Ops>> slot;
  core_pipeline::PoisonLock<std::optional<Failure>> failure;
  // A step that ended with stock left says so in its output's warnings, which
  // a caller without on_completed would never see: they become Python warnings.
  core_pipeline::PoisonLock<std::vector<StepWarning>> warnings;

  // A run without a result names the node whose own failure caused it.
  void describe(const std::vector<core_pipeline::NodeRequest>& nodes, const std::string& key_prefix) {
    prefix = key_prefix.size();
    for (const core_pipeline::NodeRequest& n : nodes) described.emplace(key_prefix + n.key, core_intent::describe_node(n));
  }

  void record(const core_pipeline::CompletedNode& n) {
    if (n.output) {
      if (const auto* agg = core_pipeline::downcast<cnc::execution::specs::AggregateOutput>(n.output.get())) {
        auto g = slot.lock_or_panic();
        *g = cnc::execution::specs::share(*agg).ops;
      } else if (const auto* out = core_pipeline::downcast<ops::assembly::AssemblyOutput>(n.output.get())) {
        auto g = warnings.lock_or_panic();
        for (const ops::assembly::AssemblyWarning& w : out->warnings) g->emplace_back(n.key, w.detail);
      }
    }
    if (n.error && n.error->kind != core_pipeline::PipelineErrorKind::UpstreamFailed &&
        n.error->kind != core_pipeline::PipelineErrorKind::Cancelled) {
      auto g = failure.lock_or_panic();
      if (!*g) *g = Failure{n.key, n.error->text()};
    }
  }

  std::string name_of(const std::string& key) const {
    const auto it = described.find(key);
    return it != described.end() ? it->second : "node " + key.substr(prefix);
  }

  // With the interpreter lock: the steps' warnings in plan order, whatever
  // order the nodes completed in.
  void warn() {
    std::vector<StepWarning> left = std::move(*warnings.lock_or_panic());
    const auto index = [this](const std::string& key) {
      const std::size_t a = key.find(':', prefix);
      return a == std::string::npos ? 0ul : std::strtoul(key.c_str() + a + 1, nullptr, 10);
    };
    std::stable_sort(left.begin(), left.end(),
                     [&](const StepWarning& a, const StepWarning& b) { return index(a.first) < index(b.first); });
    for (const auto& [key, detail] : left) {
      const std::string text = name_of(key) + " left stock uncut: " + detail;
      if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw nb::python_error();
    }
  }

  std::optional<ops::container::Ops> take_ops() { return std::move(*slot.lock_or_panic()); }

  std::string failure_text() {
    std::optional<Failure> failed = std::move(*failure.lock_or_panic());
    if (!failed) return "pipeline produced no aggregate output";
    return core_intent::node_failure(name_of(failed->first), without_prefixes(failed->second));
  }

  // A cause that names a key names it as the caller made it.
  static std::string without_prefixes(std::string text) {
    for (std::size_t at = text.find(kPrefixEnd); at != std::string::npos; at = text.find(kPrefixEnd, at)) {
      std::size_t from = at;
      while (from > 0 && text[from - 1] >= '0' && text[from - 1] <= '9') --from;
      text.erase(from, at + 1 - from);
      at = from;
    }
    return text;
  }
};

[[noreturn]] void raise_cancelled() {
  PyErr_SetString(pipeline_cancelled_class().ptr(), "pipeline was cancelled");
  throw nb::python_error();
}

[[noreturn]] void raise_runtime(const std::string& message) {
  PyErr_SetString(PyExc_RuntimeError, message.c_str());
  throw nb::python_error();
}

nb::object run_intent(nb::handle intent, nb::handle on_completed, nb::handle on_batch_progress, nb::handle pipeline) {
  PyIntent& self = bound_arg<PyIntent>("intent", intent, "Intent");
  std::optional<core_pipeline::Pipeline> given;
  if (!pipeline.is_none()) given = bound_arg<PyPipeline>("pipeline", pipeline, "Pipeline").handle;
  std::vector<core_pipeline::NodeRequest> nodes = take_nodes(*self.nodes);
  auto record = std::make_shared<RunRecord>();
  record->describe(nodes, "");

  // Ctrl-C and the callbacks' non-Exception errors stop the run and are
  // raised here; the nodes' own callbacks find the run by their flag.
  auto interrupt = std::make_shared<Interrupt>();
  const core_intent::Flag flag = *self.cancel_flag->lock_or_panic();
  // Only a run with nodes claims the flag: a second call on the spent intent
  // would otherwise end the claim of the run that has them.
  std::unique_ptr<InterruptScope> scope;
  if (!nodes.empty()) scope = std::make_unique<InterruptScope>(flag.get(), interrupt);
  core_pipeline::BatchProgressFn progress = batch_progress_of(on_batch_progress, interrupt);
  const bool report = !on_completed.is_none();
  core_pipeline::CompletionFn completion = [record, report, on_completed, interrupt](core_pipeline::CompletedNode n) {
    record->record(n);
    if (report) deliver_completion(on_completed, std::move(n), *interrupt);
  };
  core_pipeline::ExecuteOutcome outcome;
  {
    nb::gil_scoped_release release;
    core_pipeline::Pipeline run = given ? *given : core_pipeline::Pipeline(core_pipeline::kDefaultBudgetBytes);
    outcome = core_pipeline::execute_stages(run, std::move(nodes), std::move(completion), std::move(progress),
                                wait_poll_of(interrupt));
  }
  interrupt->rethrow_if_raised();
  if (outcome == core_pipeline::ExecuteOutcome::Cancelled) raise_cancelled();
  record->warn();
  std::optional<ops::container::Ops> ops = record->take_ops();
  if (!ops) raise_runtime(record->failure_text());
  return ops_class::new_ops(std::move(*ops));
}

// Each intent's nodes run under the keys "{i}\x1f{key}" in one execution on one
// private pipeline that caches nothing: the faces of a job, each a chain of
// steps, run side by side, and no entry outlives the call under keys that
// update and invalidate never see.
nb::object run_intents(nb::handle intents) {
  const std::vector<nb::object> objs = arg(
      "intents",
      [](nb::handle h) {
        return sequence_of<nb::object>(h, [](nb::handle o) {
          bound_instance<PyIntent>(o, "Intent");
          return nb::borrow(o);
        });
      },
      intents);
  std::vector<PyIntent*> selves;
  for (const nb::object& o : objs) selves.push_back(&nb::cast<PyIntent&>(o));

  std::vector<std::vector<core_pipeline::NodeRequest>> taken;
  for (PyIntent* i : selves) taken.push_back(take_nodes(*i->nodes));
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (const auto bad = core_intent::unprefixable_node(taken[i])) {
      // Nothing ran: every intent gets its nodes back.
      for (std::size_t j = 0; j < taken.size(); ++j) *selves[j]->nodes->lock_or_panic() = std::move(taken[j]);
      PyErr_SetString(PyExc_ValueError,
                      ("intent " + std::to_string(i) + ": node " + lib::quoted(*bad) +
                       " reads its inputs through a stage that cannot run beside other intents; run it with run_intent")
                          .c_str());
      throw nb::python_error();
    }
  }

  std::vector<std::shared_ptr<RunRecord>> records;
  std::unordered_map<std::string, std::size_t> owner;  // key as run -> intent index
  std::vector<core_pipeline::NodeRequest> nodes;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const std::string prefix = std::to_string(i) + kPrefixEnd;
    auto record = std::make_shared<RunRecord>();
    record->describe(taken[i], prefix);
    core_intent::prefix_keys(taken[i], prefix);
    for (core_pipeline::NodeRequest& n : taken[i]) {
      owner.emplace(n.key, i);
      // A cache that dies with the call would only hold a second copy of every output.
      n.cacheable = false;
      nodes.push_back(std::move(n));
    }
    records.push_back(std::move(record));
  }

  auto interrupt = std::make_shared<Interrupt>();
  std::vector<std::unique_ptr<InterruptScope>> scopes;
  std::vector<core_intent::Flag> flags;
  for (std::size_t i = 0; i < selves.size(); ++i) {
    core_intent::Flag f = *selves[i]->cancel_flag->lock_or_panic();
    if (std::find(flags.begin(), flags.end(), f) != flags.end()) continue;
    // As in run_intent, only the intents with nodes claim their flags.
    if (!records[i]->described.empty()) scopes.push_back(std::make_unique<InterruptScope>(f.get(), interrupt));
    flags.push_back(std::move(f));
  }
  // The call raises once any intent is cancelled, by its flag or by a node's
  // own cancellation query: the others stop too, rather than run on to
  // results that no one receives.
  auto node_cancelled = std::make_shared<std::atomic<bool>>(false);
  core_pipeline::WaitPollFn poll = [interrupt, flags, node_cancelled] {
    const bool stop = poll_interrupt(*interrupt) || node_cancelled->load();
    return stop || std::any_of(flags.begin(), flags.end(), [](const core_intent::Flag& f) { return f->load(); });
  };
  core_pipeline::CompletionFn completion = [records, owner = std::move(owner),
                                            node_cancelled](core_pipeline::CompletedNode n) {
    if (n.error && n.error->kind == core_pipeline::PipelineErrorKind::Cancelled) node_cancelled->store(true);
    const auto it = owner.find(n.key);
    if (it != owner.end()) records[it->second]->record(n);
  };
  core_pipeline::ExecuteOutcome outcome;
  {
    nb::gil_scoped_release release;
    core_pipeline::Pipeline run(core_pipeline::kDefaultBudgetBytes);
    outcome = core_pipeline::execute_stages(run, std::move(nodes), std::move(completion), {}, std::move(poll));
  }
  interrupt->rethrow_if_raised();
  if (outcome == core_pipeline::ExecuteOutcome::Cancelled) raise_cancelled();
  nb::list out;
  std::string failed;
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i]->warn();
    std::optional<ops::container::Ops> ops = records[i]->take_ops();
    if (ops) {
      out.append(ops_class::new_ops(std::move(*ops)));
      continue;
    }
    if (!failed.empty()) failed += "; ";
    failed += "intent " + std::to_string(i) + ": " + records[i]->failure_text();
    out.append(nb::none());
  }
  if (failed.empty()) return out;
  // The intents are spent: the faces that ran go with the error, rather than
  // be lost with it, so that a host re-plans only the faces that failed.
  nb::object error = nb::handle(PyExc_RuntimeError)(failed);
  error.attr("results") = out;
  PyErr_SetObject(PyExc_RuntimeError, error.ptr());
  throw nb::python_error();
}

}  // namespace

}  // namespace tolvik::py::cnc_execution

namespace tolvik::py {

void fill_cnc_execution_intent(Module& m) {
  using namespace cnc_execution;
  nb::class_<PyIntent> cls(m, "Intent",
                           "An executable Intent produced by [`create_intent`].\n\n"
                           "Holds the raw node requests inside a shared container so that\n"
                           "[`run_intent`] can move them out at execution time. The `last_tokens`\n"
                           "map records each node's `version_token` and enables diff-based cache\n"
                           "invalidation.");
  cls.def_prop_ro(
         "step_count",
         [](const PyIntent& i) {
           auto g = i.nodes->lock_or_panic();
           return g->empty() ? std::size_t{0} : g->size() - 1;
         },
         "Number of compute nodes in this intent (excluding the final aggregate).")
      .def(
          "cancel", [](PyIntent& i) { (*i.cancel_flag->lock_or_panic())->store(true); }, nb::sig("def cancel(self)"),
          "Signal the currently running execution of this intent to cancel\ncooperatively.")
      .def("update", &update, nb::arg("new_intent").none(), nb::arg("pipeline").none() = nb::none(),
           nb::sig("def update(self, new_intent, pipeline=None)"),
           "Diff this intent against `new_intent` and evict the cache entries (bumping\n"
           "their epochs) of changed or removed nodes and of their transitive\n"
           "dependents; unchanged nodes keep their entries. Afterwards this intent\n"
           "holds the new node list and can be run.")
      .def("invalidate", &invalidate, nb::arg("keys").none(), nb::arg("pipeline").none() = nb::none(),
           nb::sig("def invalidate(self, keys, pipeline=None)"),
           "Evict the cache entries of the given keys and of every node that depends\n"
           "on them, transitively, and bump their epochs. The escape hatch when node\n"
           "content changed without a `version_token` change (e.g. an in-place raster\n"
           "pixel edit).")
      .def("__repr__", [](const PyIntent& i) {
        std::size_t nodes = i.nodes->lock_or_panic()->size();
        std::size_t tracked = i.last_tokens->lock_or_panic()->size();
        return "Intent(nodes=" + std::to_string(nodes) + ", tracked=" + std::to_string(tracked) + ")";
      });
  added_class(m, "Intent");
  cls.attr("__module__") = MOD;

  def(
      m, "create_intent",
      [](nb::handle plan, nb::handle part, nb::handle generation_id) {
        const cnc::plan::Plan& p = cnc_plan::plan_arg("plan", plan);
        ops_part::PartArg pa;
        ops_part::take_part_arg("part", part, pa);
        const std::uint64_t gen = arg(
            "generation_id",
            [](nb::handle h) {
              try {
                return to_unsigned_int(h);
              } catch (nb::python_error& e) {
                // The interpreter's own text ("can't convert negative int to unsigned") names nothing.
                if (!e.matches(PyExc_OverflowError)) throw;
                PyErr_SetString(PyExc_OverflowError,
                                "argument 'generation_id': int out of range for an unsigned 64-bit value");
                throw nb::python_error();
              }
            },
            generation_id);
        // Each step copies the whole part: without the interpreter lock, so that
        // a host can make the intents of a part's faces on several threads at
        // once. The part stays borrowed; the plan, which is not, is copied first.
        const cnc::plan::Plan plan_copy = p;
        core_intent::Flag flag = new_flag();
        std::vector<std::string> outside;
        std::vector<core_pipeline::NodeRequest> nodes;
        {
          nb::gil_scoped_release release;
          outside = core_intent::steps_outside_their_faces(plan_copy, *pa.part);
          nodes = core_intent::create_intent(plan_copy, *pa.part, gen, flag);
        }
        for (const std::string& w : outside)
          if (PyErr_WarnEx(PyExc_RuntimeWarning, w.c_str(), 1) < 0) throw nb::python_error();
        return new_intent(std::move(nodes), flag);
      },
      nb::arg("plan").none(), nb::arg("part").none(), nb::arg("generation_id").none(),
      nb::sig("def create_intent(plan, part, generation_id)"), "Convert a Plan and Part into an executable Intent.");
  def(
      m, "create_intent_from_nodes",
      [](nb::handle nodes) {
        const auto objs = arg(
            "nodes",
            [](nb::handle h) {
              return sequence_of<nb::object>(h, [](nb::handle o) {
                bound_instance<PyNodeRequest>(o, "NodeRequest");
                return nb::borrow(o);
              });
            },
            nodes);
        core_intent::Flag flag = new_flag();
        return new_intent(convert_node_requests(objs, flag), flag);
      },
      nb::arg("nodes").none(), nb::sig("def create_intent_from_nodes(nodes)"),
      "Build an Intent from a list of raw `NodeRequest` objects.\n\n"
      "Useful for callers that construct their own node list without going\nthrough the Plan API.");
  def(m, "run_intent", &run_intent, nb::arg("intent").none(), nb::arg("on_completed").none() = nb::none(),
      nb::arg("on_batch_progress").none() = nb::none(), nb::arg("pipeline").none() = nb::none(),
      nb::sig("def run_intent(intent, on_completed=None, on_batch_progress=None, pipeline=None)"),
      "Run an Intent through the pipeline, consuming the node list.\n\n"
      "Returns the final aggregated Ops (all steps linked with safe-Z travel).\n"
      "`on_completed` is invoked for each completed node, the aggregate included,\n"
      "for progress monitoring.");
  def(m, "run_intents", &run_intents, nb::arg("intents").none(), nb::sig("def run_intents(intents)"),
      "Run several Intents at the same time on the worker pool, consuming their\n"
      "node lists; one Ops per intent, in the order given.");
  enter_sys_modules(MOD, m);
}

}  // namespace tolvik::py
