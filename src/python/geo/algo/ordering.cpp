// tolvik.geo.algo.ordering: sequencing of paths.
#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include "geo/algo/ordering.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Publishes the nearest-neighbour path ordering as a Python submodule. The paths are converted to
// point sequences, the core computes the order, and the indices it returns go back to the caller,
// who applies them to the original list.
void register_geo_algo_ordering(Module& algo) {
  Module m = new_module("ordering",
                        "Path ordering algorithms.\n\n"
                        "Pure-geometry combinatorial optimisations for sequencing paths such as\n"
                        "polylines and arcs, with no machining or CNC concepts.");

  def(
      m, "order_nearest_neighbor",
      [](nb::handle paths) {
        // The result is returned without to_py, so nanobind converts it with its own casters; the
        // stl/vector.h include has to stay for a vector result.
        return geo::algo::ordering::order_nearest_neighbor(arg("paths", to_point2d_seq_seq, paths));
      },
      nb::arg("paths"), nb::sig("def order_nearest_neighbor(paths)"),
      "Order paths greedily by nearest neighbour.\n\n"
      "The walk starts with the longest input path (most vertices) and then\n"
      "repeatedly selects the unvisited path whose first end point is closest to\n"
      "the current path's last end point. Paths are never reversed.\n\n"
      ":param paths: Sequence of paths, each a sequence of (x, y) points.\n"
      ":returns: List of indices into *paths* in visit order.\n"
      ":complexity: O(n^2) in the number of paths");

  // Attached after the function is defined, so the module is complete once it becomes reachable.
  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.ordering", m);
}

}  // namespace tolvik::py
