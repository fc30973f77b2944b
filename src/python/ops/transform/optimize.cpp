// tolvik.ops.transform.optimize: the travel optimisation function and its spec class.
#include <nanobind/stl/string.h>

#include "ops/transform/optimize.hpp"
#include "ops/transform/specs.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/named.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace core_transform = ops::transform;

namespace {

// Offers travel optimisation in two forms: a function that changes an Ops in place at once, and a
// spec class that only stores the settings. Both convert the flags with bool_arg and the uid list
// with texts, which refuses any item that is not a str. The function path takes an exclusive
// borrow, converts the arguments, runs the core routine with a Python-backed callback object, and
// finally raises any interrupt caught on the way.
std::vector<std::string> texts(nb::handle obj) {
  std::vector<std::string> out;
  for (const nb::object& item : sequence_items(obj)) {
    if (!nb::isinstance<nb::str>(item)) raise_type_error(not_instance_message(item, "str"));
    out.push_back(to_utf8(item));
  }
  return out;
}

}  // namespace

void run_optimize_travel(ops::container::Ops& ops, nb::handle allow_flip, nb::handle preserve_first,
                         nb::handle preserve_order, nb::handle progress_cb) {
  // All conversions finish before the core routine starts, so a bad argument raises while ops is
  // still untouched.
  bool flip = bool_arg("allow_flip", allow_flip);
  bool first = bool_arg("preserve_first", preserve_first);
  // None stands for the empty default.
  std::vector<std::string> order =
      preserve_order.is_none() ? std::vector<std::string>{} : arg("preserve_order", texts, preserve_order);
  // Needed even when progress_cb is None: is_cancelled still checks for pending signals, so Ctrl-C
  // can stop a run without a callable.
  PyCallableCallbacks callbacks(progress_cb);
  core_transform::optimize_travel(ops, flip, first, order, callbacks);
  // Callbacks only record an interrupt while the core routine runs; without this call a
  // KeyboardInterrupt would end the work but never reach the Python caller.
  callbacks.rethrow_if_interrupted();
}

void register_optimize(Module& parent) {
  Module m = child_module("optimize");
  def(
      m, "optimize_travel",
      [](nb::handle ops, nb::handle allow_flip, nb::handle preserve_first, nb::handle preserve_order,
         nb::handle progress_cb) {
        auto& target = arg(
            "ops", [](nb::handle h) -> ops::container::Ops& { return bound_instance<ops::container::Ops>(h, "Ops"); },
            ops);
        // Held until run_optimize_travel returns, including the time spent in Python callbacks,
        // because target is modified in place.
        ops_class::ExclusiveBorrow b(&target);
        run_optimize_travel(target, allow_flip, preserve_first, preserve_order, progress_cb);
      },
      nb::arg("ops").none(), nb::arg("allow_flip").none() = true, nb::arg("preserve_first").none() = false,
      nb::arg("preserve_order").none() = nb::none(), nb::arg("progress_cb").none() = nb::none(),
      nb::sig("def optimize_travel(ops, allow_flip=True, preserve_first=False, preserve_order=None, progress_cb=None)"));
  auto c = spec_class<core_transform::OptimizeSpec>(m, "tolvik.ops.transform.optimize", "OptimizeSpec",
                                       "Holds the parameters of the Optimize (travel optimization) transformer.");
  def_spec_init(c, "OptimizeSpec", {"allow_flip", "preserve_first", "preserve_order"},
      [](core_transform::OptimizeSpec* s, nb::handle allow_flip, nb::handle preserve_first, nb::handle preserve_order) {
        bool flip = bool_arg("allow_flip", allow_flip);
        bool first = bool_arg("preserve_first", preserve_first);
        // Unlike the function above, the spec has no case for None: sequence_items rejects it with
        // a TypeError, and an empty sequence is the way to say no order.
        new (s) core_transform::OptimizeSpec{flip, first, arg("preserve_order", texts, preserve_order)};
      },
      nb::sig("def __init__(self, allow_flip, preserve_first, preserve_order)"));
  c.def_prop_ro("allow_flip", [](const core_transform::OptimizeSpec& s) { return s.allow_flip; },
                "Whether subpaths may be traversed in reverse.");
  c.def_prop_ro("preserve_first", [](const core_transform::OptimizeSpec& s) { return s.preserve_first; },
                "Whether the first workpiece stays in place.");
  c.def_prop_ro(
      "preserve_order",
      [](const core_transform::OptimizeSpec& s) {
        nb::list out;
        // The size is passed along, so a uid containing a NUL character comes back whole.
        for (const std::string& t : s.preserve_order) out.append(nb::str(t.data(), t.size()));
        return out;
      },
      "Workpiece uids whose relative order must not change.");
  finish_child(parent, m, "tolvik.ops.transform.optimize");
}

}  // namespace tolvik::py::transform
