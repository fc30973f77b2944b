// tolvik.geo.algo.spatial_grid2d: the uniform-cell bounding-box index.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "geo/algo/spatial_grid.hpp"
#include "lib/error.hpp"
#include "python/bind/text.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

using geo::algo::spatial_grid2d::SpatialGrid;

// Takes int and its subclasses, so True passes as 1, while a float or an object that merely offers
// __index__ is refused with a TypeError.
std::size_t to_index(nb::handle obj) {
  if (!PyLong_Check(obj.ptr()))
    raise_type_error("'" + type_name_str(obj) +
                     "' object cannot be interpreted as an integer");
  const std::size_t v = PyLong_AsSize_t(obj.ptr());
  // The largest std::size_t is both a legal result and the failure mark of PyLong_AsSize_t, so the
  // pending-error test tells them apart. For -1 the error is set and passed on; for the real
  // maximum it is not, and the value is returned.
  if (v == static_cast<std::size_t>(-1) && PyErr_Occurred()) throw nb::python_error();  // OverflowError
  return v;
}

// Reads the first four numbers as x_min, y_min, x_max, y_max; further ones are ignored, so [0, 0,
// 5, 5, 9] gives {0, 0, 5, 5}. The order of minimum and maximum is not checked here.
geo::Rect to_bbox(nb::handle obj) {
  const std::vector<double> v = to_float_seq(obj);
  if (v.size() < 4) throw lib::ValueError("bbox must hold 4 numbers, got " + std::to_string(v.size()));
  return {v[0], v[1], v[2], v[3]};
}


}  // namespace

// The Python methods are thin wrappers: they turn the arguments into an index and a Rect, then
// call the C++ grid held inside the Python object.
void register_geo_algo_spatial_grid2d(Module& algo) {
  Module m = new_module("spatial_grid2d",
                        "Grid-based spatial index for fast overlap queries.\n\n"
                        "Divides the 2D plane into fixed-size cells and associates each\n"
                        "inserted item with the cells its bounding box touches.");

  nb::class_<SpatialGrid>(m, "SpatialGrid",
                          "A grid-based spatial index for fast overlap queries.\n\n"
                          "Divides the 2D plane into fixed-size cells and indexes items by\n"
                          "their bounding box for efficient overlap lookups.")
      .def(
          "__init__",
          [](SpatialGrid* self, nb::handle cell_size) {
            // Checked before anything is built in self, so a bad size raises while the storage is
            // still unconstructed.
            const double size = lib::require_positive(arg("cell_size", to_float, cell_size), "cell_size");
            // nanobind passes raw storage to an __init__ written this way, so the grid must be
            // made with placement new; a plain assignment would write to an object that does not
            // exist yet. It starts with an empty first member and the checked size.
            new (self) SpatialGrid{{}, size};
          },
          nb::arg("cell_size").none(), nb::sig("def __init__(self, cell_size)"),
          "Create a new spatial grid with the given cell size.\n\n"
          ":param cell_size: Side length of each grid cell in mm.\n"
          ":raises ValueError: cell_size is not positive and finite.")
      .def(
          "insert",
          [](SpatialGrid& g, nb::handle index, nb::handle bbox) {
            // Both conversions finish before the grid is touched, so a bad argument leaves it
            // unchanged. When both are bad, the index error is the one raised.
            const std::size_t i = arg("index", to_index, index);
            g.insert(i, arg("bbox", to_bbox, bbox));
          },
          nb::arg("index").none(), nb::arg("bbox").none(), nb::sig("def insert(self, index, bbox)"),
          "Insert an item into the grid by its bounding box.\n\n"
          ":param index: Unique identifier for the item.\n"
          ":param bbox: [x_min, y_min, x_max, y_max].\n"
          ":complexity: O(1) amortised")
      .def(
          "query",
          [](const SpatialGrid& g, nb::handle bbox) {
            std::vector<std::size_t> r = g.query(arg("bbox", to_bbox, bbox));
            // The docstring promises ascending indices, and sorting here keeps that promise
            // whatever order the grid returns.
            std::sort(r.begin(), r.end());
            nb::list out;
            for (std::size_t i : r) out.append(i);
            return out;
          },
          nb::arg("bbox").none(), nb::sig("def query(self, bbox)"),
          "Query all items whose bounding box overlaps *bbox*.\n\n"
          ":param bbox: [x_min, y_min, x_max, y_max].\n"
          ":returns: Sorted list of matching item indices.\n"
          ":complexity: O(cells + k) where k = number of matching items")
      .def(
          "remove",
          [](SpatialGrid& g, nb::handle index, nb::handle bbox) {
            // The caller supplies the box again, and it is this box that goes to the grid along
            // with the index. As in insert, both are converted before the grid changes.
            const std::size_t i = arg("index", to_index, index);
            g.remove(i, arg("bbox", to_bbox, bbox));
          },
          nb::arg("index").none(), nb::arg("bbox").none(), nb::sig("def remove(self, index, bbox)"),
          "Remove an item from the grid by its bounding box.\n\n"
          ":param index: Unique identifier for the item.\n"
          ":param bbox: [x_min, y_min, x_max, y_max].\n"
          ":complexity: O(cells) where cells = number of grid cells the bbox touches")
      .def("clear", &SpatialGrid::clear, nb::sig("def clear(self)"),
           "Remove all items from the grid.\n\n"
           ":complexity: O(n) where n = number of items")
      .def("__repr__", [](const SpatialGrid& g) { return "SpatialGrid(cell_size=" + plain_float(g.cell_size) + ")"; });
  added_class(m, "SpatialGrid");

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.spatial_grid2d", m);
}

}  // namespace tolvik::py
