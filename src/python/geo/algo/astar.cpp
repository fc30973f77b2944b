// tolvik.geo.algo.astar: grid A* path finding.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include "geo/algo/astar.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Unlike in the analysis bindings, the required arguments here are not marked none(), so nanobind
// refuses None for them before the lambda runs. Only obstacles admits it.
void register_geo_algo_astar(Module& algo) {
  namespace as = geo::algo::astar;
  Module m = new_module("astar", "A* pathfinding on a rasterised grid.");

  def(
      m, "find_path",
      [](nb::handle from_, nb::handle to, nb::handle free_space, nb::handle obstacles, double obstacle_margin,
         double cell_size) {
        // The parameter is named from_ because "from" is a Python keyword, and the name given to
        // arg matches what the caller wrote. Conversion runs in the order from_, to, free_space,
        // obstacles, so the first bad one is reported.
        const geo::Point from = arg("from_", to_tuple_point2d, from_);
        const geo::Point target = arg("to", to_tuple_point2d, to);
        const geo::Polygons free = arg("free_space", to_point2d_seq_seq, free_space);
        // None becomes an empty set of polygons without passing through the converter, so the
        // search has a single case to handle: None and an empty sequence mean the same.
        const geo::Polygons blocks =
            obstacles.is_none() ? geo::Polygons{} : arg("obstacles", to_point2d_seq_seq, obstacles);
        return as::find_path(free, blocks, from, target, obstacle_margin, cell_size);
      },
      nb::arg("from_"), nb::arg("to"), nb::arg("free_space"), nb::arg("obstacles").none() = nb::none(),
      nb::arg("obstacle_margin") = 0.0, nb::arg("cell_size") = 1.0,
      nb::sig("def find_path(from_, to, free_space, obstacles=None, obstacle_margin=0.0, cell_size=1.0)"),
      "Find a path between two points with A* on a rasterised grid.\n\n"
      "The walkable area is rasterised at *cell_size* resolution; a cell is free\n"
      "when its centre lies in a free-space polygon and in no obstacle. Obstacles\n"
      "are dilated by *obstacle_margin* (plus half a cell) before path finding.\n\n"
      ":param from_: Start point (x, y).\n"
      ":param to: Goal point (x, y).\n"
      ":param free_space: Sequence of walkable polygons, each a sequence of (x, y) points.\n"
      ":param obstacles: Sequence of obstacle polygons, or None for none.\n"
      ":param obstacle_margin: Distance by which obstacles are grown.\n"
      ":param cell_size: Side of a grid cell.\n"
      ":returns: AStarPath with the waypoints (cell centres), the visited count and the\n"
      "    length, or None when there is no path.\n"
      ":raises ValueError: When the grid would exceed 10000000 cells or obstacle_margin\n"
      "    is not finite.\n"
      ":complexity: O(W * H * V) rasterisation plus O(W * H log(W * H)) search");

  // No constructor is bound, so Python code cannot create an AStarPath and gets one only as a
  // result. Binding it after find_path works because nanobind looks the type up when a call
  // returns. The waypoints list is built anew on each access: editing it leaves the path
  // unchanged, and loops should fetch it once.
  nb::class_<as::AStarPath>(m, "AStarPath")
      .def_prop_ro("waypoints", [](const as::AStarPath& p) { return to_py(p.waypoints); })
      .def_prop_ro("visited", [](const as::AStarPath& p) { return p.visited; })
      .def_prop_ro("length", [](const as::AStarPath& p) { return p.length; });
  added_class(m, "AStarPath");

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.astar", m);
}

}  // namespace tolvik::py
