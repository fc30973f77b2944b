// The travel and contour post-processing methods of tolvik.ops.Ops. Each
// converts its arguments and calls one core.
#include "python/ops/ops_class.hpp"
#include "python/ops/ops_support.hpp"
#include "python/ops/transform/transform.hpp"

namespace tolvik::py {

namespace {

using ops::container::Ops;
using ops_class::ExclusiveBorrow;

void bind_optimize(nb::class_<Ops>& cls) {
  cls.def(
      "optimize_travel",
      [](Ops& self, nb::handle allow_flip, nb::handle preserve_first, nb::handle preserve_order,
         nb::handle progress_cb) {
        ExclusiveBorrow b(&self);
        transform::run_optimize_travel(self, allow_flip, preserve_first, preserve_order, progress_cb);
      },
      nb::arg("allow_flip").none() = true, nb::arg("preserve_first").none() = false,
      nb::arg("preserve_order").none() = nb::none(), nb::arg("progress_cb").none() = nb::none(),
      nb::sig("def optimize_travel($self, allow_flip=True, preserve_first=False, preserve_order=..., "
              "progress_cb=None)"),
      "Reorder the toolpath to shorten travel.\n\n"
      "Whole workpieces are reordered (and reversed when allowed) when the sequence\n"
      "holds two or more; otherwise subpaths within each run of equal auxiliary state.\n\n"
      ":param allow_flip: Whether paths may be run backwards.\n"
      ":param preserve_first: Keep the first workpiece first.\n"
      ":param preserve_order: Uids of workpieces that keep their positions.\n"
      ":param progress_cb: Called as progress_cb(fraction, message); its ``is_cancelled()``\n"
      "    is asked before each refinement pass. None for no reports.\n"
      ":complexity: O(n log n) ordering plus at most 10 quadratic refinement passes.");
}

}  // namespace

void bind_ops_travel_methods(nb::class_<Ops>& cls) { bind_optimize(cls); }

}  // namespace tolvik::py
