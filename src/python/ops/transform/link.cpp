// tolvik.ops.transform.link: joining ordered passes into one Ops.
#include <optional>
#include <string>
#include <vector>

#include "ops/transform/link.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/named.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py::transform {

namespace {

namespace core_transform = ops::transform;
using ops::container::Ops;

// An empty tag: LinkStrategy is a holder of two texts without a constructor.
struct LinkStrategyTag {};

// Exposes the core linking functions to Python, checking and converting arguments on the way in
// and wrapping results on the way out. link_passes validates its three arguments, copies the Ops
// out of the list and returns a new Ops, while find_point serves both end-point queries through
// one template. A missing point becomes None here.
nb::object point_or_none(const std::optional<geo::Point3>& p) {
  if (!p) return nb::none();
  return to_py(*p);
}

core_transform::LinkStrategy strategy_arg(nb::handle h) {
  std::string text = arg(
      "strategy",
      [](nb::handle s) {
        // The type is checked before the text is parsed, so a non-string gives a TypeError and an
        // unknown word a ValueError.
        if (!PyUnicode_Check(s.ptr())) raise_type_error(not_instance_message(s, "str"));
        return to_utf8(s);
      },
      h);
  auto s = core_transform::parse_link_strategy(text);
  if (!s) {
    PyErr_SetString(PyExc_ValueError,
                    ("unknown LinkStrategy: '" + text + "'; expected 'retract' or 'stay_down'").c_str());
    throw nb::python_error();
  }
  return *s;
}

nb::object link_passes(nb::handle passes, nb::handle safe_z, nb::handle strategy) {
  // Called for its check alone, so that the error carries the argument name; the 0 is just a value
  // to return.
  arg(
      "passes",
      [](nb::handle p) {
        if (!PyList_Check(p.ptr())) raise_type_error(not_instance_message(p, "list"));
        return 0;
      },
      passes);
  const double z = ops_class::real("safe_z", safe_z);
  const core_transform::LinkStrategy s = strategy_arg(strategy);
  // Every pass is read before anything is linked; a copy shares its list.
  std::vector<Ops> copies;
  const Py_ssize_t n = PyList_Size(passes.ptr());
  copies.reserve(static_cast<std::size_t>(n));
  // The size is read again on each turn, so a list that shrinks meanwhile is not indexed past its
  // end; n serves only as the reservation.
  for (Py_ssize_t i = 0; i < PyList_Size(passes.ptr()); ++i) {
    nb::handle item = PyList_GetItem(passes.ptr(), i);
    const Ops& o = bound_instance<const Ops>(item, "Ops");
    // The borrow covers just this copy and ends with the iteration, so the same Ops may appear
    // twice in the list.
    ops_class::SharedBorrow b(&o);
    copies.push_back(o);
  }
  return ops_class::new_ops(core_transform::link_passes(copies, z, s));
}

template <auto Find>
nb::object find_point(nb::handle ops) {
  ops_class::OpsArg a;
  ops_class::take_ops_arg("ops", ops, a);
  return point_or_none(Find(*a.ops));
}

}  // namespace

void register_link(Module& parent) {
  Module m = child_module("link");
  def(m, "link_passes", &link_passes, nb::arg("passes").none(), nb::arg("safe_z").none(),
      nb::arg("strategy").none(), nb::sig("def link_passes(passes, safe_z, strategy)"),
      "Join ordered machining passes into a single Ops sequence.");
  def(m, "find_pass_entry", &find_point<core_transform::find_pass_entry>, nb::arg("ops").none(),
      nb::sig("def find_pass_entry(ops)"), "Find the entry point of an Ops sequence.");
  def(m, "find_pass_exit", &find_point<core_transform::find_pass_exit>, nb::arg("ops").none(),
      nb::sig("def find_pass_exit(ops)"), "Find the exit point of an Ops sequence.");
  nb::class_<LinkStrategyTag> cls(m, "LinkStrategy", "");
  append_all(m, "LinkStrategy");
  cls.attr("__module__") = "tolvik.ops.transform.link";
  cls.attr("__doc__") = "";
  // These are plain strings, so LinkStrategy.RETRACT passes the str check in strategy_arg.
  cls.attr("RETRACT") = "retract";
  cls.attr("STAY_DOWN") = "stay_down";
  finish_child(parent, m, "tolvik.ops.transform.link");
}

}  // namespace tolvik::py::transform
