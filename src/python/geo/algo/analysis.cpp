// tolvik.geo.algo.analysis: subpath vertices, areas, winding and duplicate removal.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <string>
#include <vector>

#include "geo/algo/analysis.hpp"
#include "geo/geometry.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/named.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace algo = geo::algo;

// PyErr_SetString makes its own str from the text, so msg may be destroyed while the exception
// unwinds.
[[noreturn]] void throw_type(const std::string& msg) {
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw nb::python_error();
}

std::string py_type_name(nb::handle obj) { return type_name_str(obj); }

// Hands out a reference, not a copy, so the commands are read in place. It must not outlive the
// Python object it came from; the bindings below use it only within the call.
const geo::Geometry& geometry_of(nb::handle obj) {
  return bound_instance<const geo::Geometry>(obj, "Geometry");
}

// A non-negative int that fits an index.
std::size_t index_of(nb::handle obj) {
  // Only int and its subclasses pass, so True is taken as index 1, while a float or a numpy
  // integer is refused even if its value is whole.
  if (!PyLong_Check(obj.ptr())) throw_type("'" + py_type_name(obj) + "' object cannot be interpreted as an integer");
  const size_t v = PyLong_AsSize_t(obj.ptr());
  // The largest size_t is both a legal value and the error mark of PyLong_AsSize_t, so only a
  // pending Python error tells the two apart.
  if (v == static_cast<size_t>(-1) && PyErr_Occurred()) {
    // OverflowError is raised for negative and for oversized ints alike, and comparing with zero
    // picks the message: -3 gives "can't convert negative int to unsigned", 2**70 gives "out of
    // range integral type conversion attempted".
    const bool negative = PyErr_ExceptionMatches(PyExc_OverflowError) && PyObject_RichCompareBool(
                                                                             obj.ptr(), nb::int_(0).ptr(), Py_LT) == 1;
    // Cleared only after the exception type was examined above; the caller then sees a TypeError
    // in place of the OverflowError.
    PyErr_Clear();
    throw_type(negative ? "can't convert negative int to unsigned" : "out of range integral type conversion attempted");
  }
  return v;
}

// A sequence of tuples of exactly two numbers.
std::vector<geo::Point> strict_points(nb::handle obj) {
  return to_tuple_point2d_seq(obj);
}

}  // namespace

// The bindings share one pattern: convert each argument through arg under its Python name, run the
// core algorithm on plain C++ data, and convert the result. Arguments are marked none() so that
// None meets these converters and their messages.
void register_geo_algo_analysis(Module& algo_module) {
  Module m = new_module("analysis",
                        "Path analysis utilities for inspecting and cleaning geometry data.\n\n"
                        "Removes duplicate points from point sequences, extracts subpath vertices,\n"
                        "computes subpath and geometry area and determines path winding order.");

  // The points are copied into a C++ vector first, so the caller's sequence is left as it was and
  // a new list is returned.
  def(m, "remove_duplicates",
      [](nb::handle points) { return to_py(algo::remove_duplicates(arg("points", strict_points, points))); },
      nb::arg("points").none(), nb::sig("def remove_duplicates(points)"),
      "Remove duplicate points from a sequence.\n\n"
      "The first occurrence of every point is kept, in order; points are equal when\n"
      "x and y compare equal exactly.\n\n"
      ":param points: sequence of (x, y) tuples\n"
      ":returns: list of (x, y) tuples\n"
      ":complexity: O(n^2)");

  def(m, "get_subpath_vertices",
      [](nb::handle geometry, nb::handle start_cmd_index) {
        // Geometry is converted before the index, so with two bad arguments the geometry is
        // reported.
        const auto& g = arg("geometry", geometry_of, geometry);
        const std::size_t s = arg("start_cmd_index", index_of, start_cmd_index);
        // index_of guarantees only a non-negative value that fits size_t. Nothing here compares it
        // with the number of commands; it reaches the algorithm as given.
        return to_py(algo::get_subpath_vertices_from_array(g.commands, s));
      },
      nb::arg("geometry").none(), nb::arg("start_cmd_index").none(),
      nb::sig("def get_subpath_vertices(geometry, start_cmd_index)"),
      "Extract vertices from a subpath starting at the given command index.\n\n"
      "Linearizes arcs and beziers into vertex sequences.\n\n"
      ":param geometry: Geometry\n"
      ":param start_cmd_index: index of the subpath's first command\n"
      ":returns: list of (x, y) tuples; empty when the index is out of range\n"
      ":complexity: O(v), v the number of vertices");

  // The sign carries the direction: a unit square listed counter-clockwise gives 1.0, and the same
  // square listed clockwise gives -1.0. Callers that want a plain size need the absolute value.
  def(m, "get_subpath_area",
      [](nb::handle geometry, nb::handle start_cmd_index) {
        const auto& g = arg("geometry", geometry_of, geometry);
        const std::size_t s = arg("start_cmd_index", index_of, start_cmd_index);
        return algo::get_subpath_area_from_array(g.commands, s);
      },
      nb::arg("geometry").none(), nb::arg("start_cmd_index").none(),
      nb::sig("def get_subpath_area(geometry, start_cmd_index)"),
      "Compute the signed area of a subpath using the shoelace formula.\n\n"
      "Positive area is CCW, negative is CW. Returns 0 for unclosed subpaths.\n\n"
      ":param geometry: Geometry\n"
      ":param start_cmd_index: index of the subpath's first command\n"
      ":returns: float\n"
      ":complexity: O(v), v the number of vertices");

  // Works on the whole command array and takes no start index. Its result is unsigned, so unlike
  // get_subpath_area it cannot be used to tell direction.
  def(m, "get_area",
      [](nb::handle geometry) { return algo::get_area_from_array(arg("geometry", geometry_of, geometry).commands); },
      nb::arg("geometry").none(), nb::sig("def get_area(geometry)"),
      "Compute the total unsigned area enclosed by the geometry.\n\n"
      "Sums all subpaths (outer + inner). Returns 0 for empty or open geometry.\n\n"
      ":param geometry: Geometry\n"
      ":returns: float\n"
      ":complexity: O(v), v the number of vertices");

  def(m, "get_path_winding_order",
      [](nb::handle geometry, nb::handle start_cmd_index) {
        const auto& g = arg("geometry", geometry_of, geometry);
        const std::size_t s = arg("start_cmd_index", index_of, start_cmd_index);
        // The winding value is turned into its name here, so Python code compares against a str
        // and needs no bound enum type.
        return std::string(algo::winding_name(algo::get_path_winding_order(g.commands, s)));
      },
      nb::arg("geometry").none(), nb::arg("start_cmd_index").none(),
      nb::sig("def get_path_winding_order(geometry, start_cmd_index)"),
      "Determine the winding order of a subpath.\n\n"
      ":param geometry: Geometry\n"
      ":param start_cmd_index: index of the subpath's first command\n"
      ":returns: \"ccw\", \"cw\" or \"unknown\" (open or degenerate subpath)\n"
      ":complexity: O(v), v the number of vertices");

  add_submodule(algo_module, m);
  enter_sys_modules("tolvik.geo.algo.analysis", m);
}

}  // namespace tolvik::py
