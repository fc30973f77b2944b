#pragma once
// tolvik.ops.transform at the binding layer: spec objects into transformers,
// a Python callable as the progress and cancellation channel, and the
// helpers the child modules build their spec classes with.
#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <vector>

#include "ops/callbacks.hpp"
#include "geo/types.hpp"
#include "ops/container/ops.hpp"
#include "ops/transform/specs.hpp"
#include "ops/transform/transformer.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py::transform {

namespace nb = nanobind;

// The transformer of a spec object (instances of subclasses too), holding a
// copy of its fields; any other object raises TypeError
// "Unknown transformer spec type: {qualified type name}".
ops::transform::TransformerPtr extract_transformer(nb::handle ob);

// Progress to a Python callable (fraction, message) and cancellation from its
// `is_cancelled()` or a pending signal. Each call takes the interpreter lock,
// so any thread may use it; what the callable returns or raises is dropped,
// and a failing or non-boolean `is_cancelled` counts as not cancelled.
class PyCallableCallbacks final : public ops::Callbacks {
 public:
  // None (or a null handle) means no callable.
  explicit PyCallableCallbacks(nb::handle callable);
  ~PyCallableCallbacks() override;
  PyCallableCallbacks(const PyCallableCallbacks&) = delete;
  PyCallableCallbacks& operator=(const PyCallableCallbacks&) = delete;
  void report_progress(double fraction, std::string_view message) override;
  bool is_cancelled() override;
  void emit_chunk(ops::ChunkPayload) override {}
  // A KeyboardInterrupt (any non-Exception) raised by the callable, or
  // anything a signal handler raised, cancels the operation; the caller
  // raises it afterwards.
  void rethrow_if_interrupted() { interrupt_.rethrow_if_raised(); }

 private:
  PyObject* callable_ = nullptr;
  Interrupt interrupt_;
};

// The items of any sequence but a text; anything else raises the TypeError
// "'{type}' object is not an instance of 'Sequence'" (for arg() to prefix).
std::vector<nb::object> sequence_items(nb::handle obj);

// A child module "tolvik.ops.transform.<leaf>": made empty, then attached
// and entered in sys.modules by finish_child.
Module child_module(const char* leaf);
void finish_child(Module& parent, Module& child, const char* dotted);

// `==` and `!=` by T's operator== against instances of T only; anything
// else gives NotImplemented.
template <class T>
void def_eq_ne(nb::handle cls) {
  auto method = [&](const char* name, bool equal) {
    nb::setattr(cls, name,
                nb::cpp_function(
                    [equal](const T& a, nb::handle b) -> nb::object {
                      if (!nb::isinstance<T>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
                      return nb::bool_((a == ready_cast<const T>(b)) == equal);
                    },
                    nb::scope(cls), nb::name(name), nb::is_method(), nb::is_operator()));
  };
  method("__eq__", true);
  method("__ne__", false);
}

// A spec class: equality over its fields, no hash, `__module__` set.
template <class Spec>
nb::class_<Spec> spec_class(Module& m, const char* module_name, const char* name, const char* doc) {
  nb::class_<Spec> cls(m, name, doc);
  append_all(m, name);
  cls.attr("__module__") = module_name;
  def_eq_ne<Spec>(cls);
  cls.attr("__hash__") = nb::none();
  return cls;
}

// The arguments of a spec constructor, by position or keyword, into `out` in
// parameter order, with the argument parser's own messages, such as
// "SmoothSpec.__new__() missing 1 required positional argument: 'amount'".
void parse_spec_args(const char* cls, const char* const* names, std::size_t n, nb::handle args, nb::handle kwargs,
                     nb::handle* out);

// `__init__` of a spec class: every argument required, by position or
// keyword; `make(self, handles...)` converts them and constructs.
template <class Spec, std::size_t N, class F>
void def_spec_init(nb::class_<Spec>& c, const char* cls, const char* const (&names)[N], F make, const nb::sig& sig) {
  std::array<const char*, N> list;
  for (std::size_t i = 0; i < N; ++i) list[i] = names[i];
  c.def(
      "__init__",
      [cls, list, make](Spec* self, nb::args args, nb::kwargs kwargs) {
        std::array<nb::handle, N> h;
        parse_spec_args(cls, list.data(), N, args, kwargs, h.data());
        std::apply([&](auto... a) { make(self, a...); }, h);
      },
      sig);
}

// Argument conversions of the spec fields (errors name the argument).
double f64_arg(const char* name, nb::handle obj);
std::uint32_t u32_arg(const char* name, nb::handle obj);
bool bool_arg(const char* name, nb::handle obj);
// Region rings: a sequence of sequences of (x, y) tuples of exactly two numbers.
geo::Polygons region_rings(nb::handle obj);
// Tab positions: a sequence of (x, y, width) tuples of exactly three numbers.
std::vector<ops::transform::ClipPoint> clip_points(nb::handle obj);

// optimize_travel on `ops` with the converted arguments (errors name them)
// and the progress callable; the caller holds the borrow of `ops`.
void run_optimize_travel(ops::container::Ops& ops, nb::handle allow_flip, nb::handle preserve_first,
                         nb::handle preserve_order, nb::handle progress_cb);

// The child modules, in registration order.
void register_bidir_scan_offset(Module& parent);
void register_clip(Module& parent);
void register_drag_knife(Module& parent);
void register_lead_in_out(Module& parent);
void register_link(Module& parent);
void register_merge_lines(Module& parent);
void register_multipass(Module& parent);
void register_optimize(Module& parent);
void register_overscan(Module& parent);
void register_smooth(Module& parent);
void register_tabs(Module& parent);
void register_tangential_knife(Module& parent);

}  // namespace tolvik::py::transform
