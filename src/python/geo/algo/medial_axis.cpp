// tolvik.geo.algo.medial_axis: the MedialAxis value class.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "geo/algo/medial_axis.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

using geo::algo::medial_axis::MedialAxis;

// Points are (x, y) tuples (a 3-tuple refused) or 2-element lists, or the ring
// a float array.
geo::Polygon to_ring(nb::handle obj) {
  geo::Polygon ring;
  // On true the ring has been filled from an array and the item loop is skipped. On false the loop
  // appends to this same ring, so it relies on finding it still empty.
  if (point_array(obj, ring)) return ring;
  // Strings and bytes pass PySequence_Check, so they are excluded by name; otherwise "abc" would
  // be walked character by character and fail on an item instead of as a whole. Sets, dicts and
  // generators fail PySequence_Check and are refused here too.
  if (PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) || !PySequence_Check(obj.ptr()))
    raise_type_error("expected a sequence of (x, y) tuples, got '" +
                     type_name_str(obj) + "'");
  for (nb::handle item : obj) {
    ring.push_back(ring_point(item, [](nb::handle h) {
      const auto [x, y] = to_pair(h);
      return geo::Point{x, y};
    }));
  }
  return ring;
}

// Reads a sequence of rings, with to_ring handling each item, so arrays and point sequences can be
// mixed in one list. An empty sequence gives no rings. A single ring must still be wrapped in a
// list, because its points would otherwise be read as rings themselves.
geo::Polygons to_rings(nb::handle obj) {
  if (PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) || !PySequence_Check(obj.ptr()))
    raise_type_error("expected a sequence of polygons, got '" +
                     type_name_str(obj) + "'");
  geo::Polygons rings;
  for (nb::handle item : obj) rings.push_back(to_ring(item));
  return rings;
}

// Converts a lone query point for path_between, using the same to_pair conversion that to_ring
// applies to the items of a point sequence.
geo::Point to_xy(nb::handle obj) {
  const auto [x, y] = to_pair(obj);
  return {x, y};
}

nb::list points_list(const std::vector<geo::Point>& pts) {
  nb::list out;
  for (const geo::Point& p : pts) out.append(nb::make_tuple(p.x, p.y));
  return out;
}

}  // namespace

// Registers one value class whose instances come from the static compute or from trim_to_polygons;
// no constructor is bound. The properties read a finished instance and the two methods take it as
// const, so nothing bound here changes a skeleton once it exists.
void register_geo_algo_medial_axis(Module& algo) {
  Module m = new_module("medial_axis",
                        "Medial Axis Transform (MAT) computation.\n\n"
                        "The MAT of a 2D domain is its skeleton: the set of points equidistant to\n"
                        "two or more boundary features. It is computed from the circumcentres of a\n"
                        "constrained Delaunay triangulation of the domain boundary.\n\n"
                        "- ``MedialAxis.compute``: build the MAT of an outer boundary with holes.\n"
                        "- ``MedialAxis.path_between``: a path between two points along the skeleton.\n"
                        "- ``MedialAxis.trim_to_polygons``: keep only the skeleton inside given polygons.");

  nb::class_<MedialAxis>(m, "MedialAxis",
                         "Medial Axis Transform of a planar domain.\n\n"
                         "The MAT is the set of points equidistant to two or more boundary\n"
                         "features; it forms the skeleton of the free space.\n\n"
                         "Example::\n\n"
                         "    ma = MedialAxis.compute([(0, 0), (20, 0), (20, 10), (0, 10)],\n"
                         "                            min_clearance=0.5, sampling_spacing=1.0)\n"
                         "    path = ma.path_between((2, 5), (18, 5))\n"
                         "    trimmed = ma.trim_to_polygons([[(0, 0), (10, 0), (10, 10), (0, 10)]])\n"
                         "    ma.nodes, ma.clearances, ma.edges, ma.root, ma.branches")
      .def_static(
          "compute",
          [](nb::handle outer, nb::handle holes, nb::handle min_clearance, nb::handle sampling_spacing) {
            const geo::Polygon o = arg("outer", to_ring, outer);
            // None must be handled before to_rings, which would refuse it with a type error
            // because None is not a sequence.
            const geo::Polygons h = holes.is_none() ? geo::Polygons{} : arg("holes", to_rings, holes);
            // Both numbers arrive as handles, so to_float rather than nanobind's double caster
            // decides what is accepted, and arg can name the parameter in an error.
            const double mc = arg("min_clearance", to_float, min_clearance);
            const double ss = arg("sampling_spacing", to_float, sampling_spacing);
            auto result = MedialAxis::compute(o, h, mc, ss);
            // The core reports failure as the string alternative of the variant, not by throwing.
            // That message becomes a RuntimeError, so a failed computation stays distinct from an
            // argument of the wrong type.
            if (auto* err = std::get_if<std::string>(&result)) {
              PyErr_SetString(PyExc_RuntimeError, err->c_str());
              // The python_error constructor picks up the pending Python error, so PyErr_SetString
              // has to run first.
              throw nb::python_error();
            }
            // std::get on the local variant yields an lvalue reference, so without the move the
            // whole skeleton would be copied into the return value.
            return std::move(std::get<MedialAxis>(result));
          },
          nb::arg("outer").none(), nb::arg("holes").none() = nb::none(), nb::arg("min_clearance").none() = 1.0,
          nb::arg("sampling_spacing").none() = 1.0,
          nb::sig("def compute(outer, holes=None, min_clearance=1.0, sampling_spacing=1.0)"),
          "Compute the Medial Axis Transform of a planar domain.\n\n"
          ":param outer: Outer boundary polygon as a list of (x, y) vertices.\n"
          ":param holes: List of hole polygons, each a list of (x, y) vertices.\n"
          ":param min_clearance: Minimum clearance distance in mm.\n"
          ":param sampling_spacing: Spacing between sampling points in mm.\n"
          ":returns: A MedialAxis object.")
      .def_prop_ro("nodes",
                   [](const MedialAxis& ma) {
                     nb::list out;
                     // A new list is built on each read, so changing it in Python leaves the
                     // skeleton alone, and a loop should fetch it once. Nodes and clearances walk
                     // the same vector, so index i means the same node in both lists.
                     for (const auto& n : ma.nodes) out.append(nb::make_tuple(n.position.x, n.position.y));
                     return out;
                   })
      .def_prop_ro("clearances",
                   [](const MedialAxis& ma) {
                     nb::list out;
                     for (const auto& n : ma.nodes) out.append(n.clearance);
                     return out;
                   })
      .def_prop_ro("edges",
                   [](const MedialAxis& ma) {
                     nb::list out;
                     // Each pair keeps the order in which it is stored, which matters to a caller
                     // that treats the two ends differently.
                     for (const auto& [p, c] : ma.edges) out.append(nb::make_tuple(p, c));
                     return out;
                   })
      .def_prop_ro("root", [](const MedialAxis& ma) { return ma.root; })
      .def_prop_ro("branches",
                   [](const MedialAxis& ma) {
                     nb::list out;
                     for (const auto& b : ma.branches) {
                       nb::list ids;
                       // A branch is exposed as a list of integer ids rather than points, so node
                       // order within the branch is kept and no coordinates are repeated.
                       for (std::size_t i : b.nodes) ids.append(i);
                       out.append(ids);
                     }
                     return out;
                   })
      .def(
          "path_between",
          [](const MedialAxis& ma, nb::handle from_pt, nb::handle to_pt) -> nb::object {
            const geo::Point a = arg("from_pt", to_xy, from_pt);
            const geo::Point b = arg("to_pt", to_xy, to_pt);
            const auto path = ma.path_between(a, b);
            // No path gives None, while an empty path would give an empty list, so callers should
            // test for None explicitly. The lambda spells out nb::object as its return type
            // because the two returns have different types and deduction would fail.
            if (!path) return nb::none();
            return points_list(*path);
          },
          nb::arg("from_pt").none(), nb::arg("to_pt").none(), nb::sig("def path_between(self, from_pt, to_pt)"),
          "Find a path between two points along the medial axis skeleton.\n\n"
          ":param from_pt: Start point (x, y).\n"
          ":param to_pt: End point (x, y).\n"
          ":returns: A list of (x, y) waypoints along the medial axis, or None when no path exists.")
      .def(
          "trim_to_polygons",
          [](const MedialAxis& ma, nb::handle polygons) {
            // The skeleton is taken as const and the trimmed one is returned as a separate object,
            // so the original stays usable and can be trimmed again with other polygons.
            return ma.trim_to_polygons(arg("polygons", to_rings, polygons));
          },
          nb::arg("polygons").none(), nb::sig("def trim_to_polygons(self, polygons)"),
          "Return a new MedialAxis containing only nodes whose positions fall inside at least one of the given "
          "polygons.\n\n"
          ":param polygons: List of polygons to trim against.\n"
          ":returns: The trimmed MedialAxis.");
  added_class(m, "MedialAxis");

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.medial_axis", m);
}

}  // namespace tolvik::py
